#!/usr/bin/env python3
"""The same XML-RPC calls as one publication of ours, made with Python's xmlrpc.client:
getCategories, one newMediaObject per image, newPost. Usage: publish_python.py FOLDER
(the folder holds the web images; the blog comes from the KELPICS_WP_* variables)."""
import os
import sys
import time
import xmlrpc.client

folder = sys.argv[1]
server = xmlrpc.client.ServerProxy(os.environ["KELPICS_WP_XMLRPC"])
user, password = os.environ["KELPICS_WP_USER"], os.environ["KELPICS_WP_PASSWORD"]
start = time.monotonic()
server.metaWeblog.getCategories("1", user, password)
urls = []
for name in sorted(n for n in os.listdir(folder) if n.endswith((".jpg", ".png", ".gif"))):
    with open(os.path.join(folder, name), "rb") as f:
        answer = server.metaWeblog.newMediaObject("1", user, password,
                                                  {"name": name, "bits": xmlrpc.client.Binary(f.read())})
    urls.append(answer["url"])
body = "".join('<p><img src="%s" /></p>' % u for u in urls)
server.metaWeblog.newPost("1", user, password, {"title": "Python benchmark", "description": body,
                                                "categories": ["News"]}, False)
print("python: %d images, %.1f ms" % (len(urls), (time.monotonic() - start) * 1000))
