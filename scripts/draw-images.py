#!/usr/bin/env python3
"""Draws the program's small images: the busy bar, the busy sign and the feed sign of the
generated pages (GIF), and the program's icon (PNG). Run it after changing a drawing; the
results are kept in gui/res/."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "gui", "res")


def lzw_codes(indices, min_code_size):
    """Plain GIF LZW: a clear code before the table would need a wider code, so every code
    is min_code_size + 1 bits wide."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    limit = (1 << width) - 2 - end
    out, bits, nbits = bytearray(), 0, 0

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    put(clear)
    run = 0
    for i in indices:
        if run == limit:
            put(clear)
            run = 0
        put(i)
        run += 1
    put(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(width, height, palette, frames, delay_cs=8):
    """palette: up to 256 (r, g, b); frames: lists of palette indices (row by row).
    Index 0 is transparent."""
    size = 1
    while (1 << size) < len(palette):
        size += 1
    palette = list(palette) + [(0, 0, 0)] * ((1 << size) - len(palette))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | ((8 - 1) << 4) | (size - 1), 0, 0)
    for r, g, b in palette:
        data += bytes((r, g, b))
    if len(frames) > 1:
        data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code = max(2, size)
    for frame in frames:
        data += struct.pack("<BBBHBB", 0x21, 0xF9, 4, 0x08 | 0x01, delay_cs, 0) + b"\x00"
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data.append(min_code)
        codes = lzw_codes(frame, min_code)
        for k in range(0, len(codes), 255):
            chunk = codes[k:k + 255]
            data.append(len(chunk))
            data += chunk
        data.append(0)
    data.append(0x3B)
    return bytes(data)


def busy_bar():
    # 220 x 19: a rounded trough with blue stripes moving to the right.
    w, h = 220, 19
    pal = [(255, 255, 255), (160, 190, 215), (235, 244, 250), (60, 130, 200), (120, 175, 225)]
    frames = []
    for f in range(8):
        px = []
        for y in range(h):
            for x in range(w):
                if y in (0, h - 1) or x in (0, w - 1):
                    px.append(1)
                elif 3 <= y <= h - 4 and 3 <= x <= w - 4:
                    stripe = ((x + y - f * 4) // 8) % 2
                    px.append(3 if stripe else 4)
                else:
                    px.append(2)
        frames.append(px)
    return gif(w, h, pal, frames, 8)


def busy_sign():
    # 32 x 32: twelve dots round a circle, the bright one going round.
    w = h = 32
    shades = [(255, 255, 255)] + [(int(60 + 15 * k), int(110 + 11 * k), int(190 + 5 * k)) for k in range(12)]
    frames = []
    for f in range(12):
        px = [0] * (w * h)
        for d in range(12):
            a = 2 * math.pi * d / 12
            cx, cy = 16 + 11 * math.cos(a), 16 + 11 * math.sin(a)
            shade = 1 + (d - f) % 12
            for y in range(h):
                for x in range(w):
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 6.5:
                        px[y * w + x] = shade
        frames.append(px)
    return gif(w, h, shades, frames, 8)


def feed_sign():
    # 15 x 15: the orange feed square with a dot and two arcs.
    w = h = 15
    pal = [(255, 255, 255), (230, 120, 30), (255, 255, 255), (200, 95, 20)]
    px = []
    for y in range(h):
        for x in range(w):
            corner = (x in (0, w - 1)) and (y in (0, h - 1))
            if corner:
                px.append(0)
                continue
            edge = x in (0, w - 1) or y in (0, h - 1)
            dx, dy = x - 3, y - 11
            r = math.hypot(dx, dy)
            white = (r <= 1.5) or (4.5 <= r <= 6.0 and dx >= -0.5 and dy <= 0.5) or \
                    (8.0 <= r <= 9.5 and dx >= -0.5 and dy <= 0.5)
            px.append(3 if edge else (2 if white else 1))
    return gif(w, h, pal, [px])


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon(size):
    # A sheet of paper with a blue picture frame and a small red lens: a screen shot on a page.
    rows = []
    s = size / 64.0
    for y in range(size):
        row = []
        for x in range(size):
            X, Y = (x + 0.5) / s, (y + 0.5) / s
            c = (0, 0, 0, 0)
            if 8 <= X <= 56 and 4 <= Y <= 60:
                c = (250, 250, 250, 255)
                if X < 9.5 or X > 54.5 or Y < 5.5 or Y > 58.5:
                    c = (120, 130, 140, 255)
                elif 14 <= X <= 50 and 12 <= Y <= 38:
                    c = (60, 130, 200, 255)
                    if Y > 30 - (X - 14) * 0.4 and Y > 22 + abs(X - 36) * 0.6:
                        c = (40, 150, 80, 255)
                    if X < 15.5 or X > 48.5 or Y < 13.5 or Y > 36.5:
                        c = (30, 60, 110, 255)
                elif 14 <= X <= 50 and any(abs(Y - ly) < 1.2 for ly in (44, 49, 54)) and X <= (50 if Y < 52 else 38):
                    c = (150, 155, 160, 255)
            if math.hypot(X - 46, Y - 46) <= 9:
                c = (200, 40, 40, 255) if math.hypot(X - 46, Y - 46) > 6.5 else (255, 225, 225, 255)
            row.extend(c)
        rows.append(row)
    return png(size, size, rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in (("loading_gif.gif", busy_bar()), ("loading2_gif.gif", busy_sign()),
                       ("rss_gif.gif", feed_sign()), ("kelpics-editor.png", icon(64)),
                       ("kelpics-editor-256.png", icon(256))):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
