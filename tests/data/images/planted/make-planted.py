#!/usr/bin/env python3
"""Draws the screen shots with planted private data (a terminal, a settings form at 100 % and
200 %, a small-print page) with ImageMagick, and writes planted.txt: one line a planted item,
"image<TAB>kind<TAB>x,y,w,h<TAB>text", its box the ink of its text in picture pixels. Run it
after changing a picture; the PNGs and planted.txt are kept here."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Each line: (x, y of its top, [(text, kind or None), ...]); segments follow one another.
TERMINAL = [
    [("$ git remote -v", None)],
    [("origin  ", None), ("https://deploy:Xk29fLq7@git.example.com/site.git", "address with a password"), ("  (fetch)", None)],
    [("$ ls -l", None)],
    [("total 60", None)],
    [("drwxr-xr-x 2 user user 4096 Jun 24  2025 Documents", None)],
    [("-rw-r--r-- 1 user user  709 Oct  9  2020 notes.txt", None)],
    [("$ cat .aws/credentials", None)],
    [("aws_access_key_id = ", None), ("AKIAIOSFODNN7EXAMPLE", "access token")],
    [("$ ip -4 addr show eth0", None)],
    [("    inet ", None), ("192.168.178.23", "IPv4 address"), ("/24 scope global eth0", None)],
    [("    inet6 ", None), ("2001:db8:85a3::8a2e:370:7334", "IPv6 address"), ("/64 scope global", None)],
    [("$ echo $GITHUB_TOKEN", None)],
    [("ghp_16C7e42F292c6912E7710c838347Ae178B4a", "access token")],
    [("$ git config user.email", None)],
    [("maria.keller@example.org", "e-mail address")],
    [("$ make test", None)],
    [("All 214 tests passed in 3.2 seconds.", None)],
]

FORM = [
    [("Account settings", None)],
    [("Display name:  Jonas Berg", None)],
    [("E-mail:  ", None), ("jonas.berg@mailbox.example.com", "e-mail address")],
    [("Incoming server:  ", None), ("203.0.113.45", "IPv4 address"), ("  port 993", None)],
    [("Password:  ************", None)],
    [("Payment", None)],
    [("Card number:  ", None), ("4539 1488 0343 6467", "card number"), ("   Expires 08/29", None)],
    [("IBAN:  ", None), ("DE89 3704 0044 0532 0130 00", "IBAN")],
    [("Developer", None)],
    [("API key:  ", None), ("sk_live_4eC39HqLyjWDarjtT1zdp7dc", "access token")],
    [("Webhook secret:  ", None), ("Zx8qLm2vRt9pWk4J", "secret")],
    [("Save changes        Cancel", None)],
]

SMALL = [
    [("Order 10442 was shipped on 12 March.", None)],
    [("Questions? Write to ", None), ("help.desk@shop.example.net", "e-mail address")],
    [("Paid with ", None), ("4111 1111 1111 1111", "card number")],
    [("Your delivery address was confirmed.", None)],
]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def width(font, size, text):
    # The advance of the text: label with a trailing "|" minus that of "|" alone.
    a = int(run("convert", "-density", "72", "-font", font, "-pointsize", str(size), "label:" + text + "|", "-format", "%w", "info:"))
    b = int(run("convert", "-density", "72", "-font", font, "-pointsize", str(size), "label:|", "-format", "%w", "info:"))
    return a - b


def draw(name, size, bg, fg, font, px, lines, left, top, step, out):
    w, h = size
    draws = []
    planted = []
    for i, segments in enumerate(lines):
        x, y = left, top + i * step
        for text, kind in segments:
            # ImageMagick drops a text's leading spaces: they move the text instead.
            spaces = len(text) - len(text.lstrip(" "))
            if spaces:
                x += width(font, px, "|" + " " * spaces) - width(font, px, "|")
                text = text.lstrip(" ")
            draws.append((x, y, text))
            if kind:
                box = run("convert", "-size", f"{w}x{h}", "xc:white", "-density", "72", "-font", font, "-pointsize", str(px),
                          "-fill", "black", "-gravity", "NorthWest", "-annotate", f"+{x}+{y}", text, "-format", "%@", "info:")
                bw, rest = box.split("x")
                bh, bx, by = rest.split("+")
                planted.append(f"{name}\t{kind}\t{bx},{by},{bw},{bh}\t{text}")
            x += width(font, px, text)
    cmd = ["convert", "-size", f"{w}x{h}", f"xc:{bg}", "-density", "72", "-font", font, "-pointsize", str(px),
           "-fill", fg, "-gravity", "NorthWest"]
    for x, y, text in draws:
        cmd += ["-annotate", f"+{x}+{y}", text]
    cmd += ["-type", "TrueColor", "-define", "png:color-type=2", os.path.join(HERE, name)]
    run(*cmd)
    out.extend(planted)


def main():
    out = []
    draw("planted-terminal-1280x720.png", (1280, 720), "#1e1f22", "#d8d8d0", MONO, 14, TERMINAL, 16, 14, 22, out)
    draw("planted-form-1024x640.png", (1024, 640), "#f6f6f4", "#202124", SANS, 13, FORM, 40, 30, 40, out)
    draw("planted-form-200-2048x1280.png", (2048, 1280), "#f6f6f4", "#202124", SANS, 26, FORM, 80, 60, 80, out)
    draw("planted-small-print-800x240.png", (800, 240), "#ffffff", "#333333", SANS, 9, SMALL, 20, 20, 16, out)
    with open(os.path.join(HERE, "planted.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


main()
