#!/usr/bin/env python3
"""Checks a data folder after a crash: every XML file parses (strictly), every project file
the list names exists, every image a project file names exists, and no temporary file of a
save is left in the folders given after the data folder. Prints the first fault and exits 1."""
import os
import sys
import xml.etree.ElementTree as ET


def fail(text):
    print(text)
    sys.exit(1)


data = sys.argv[1]
clean = sys.argv[2:]
for root, _dirs, files in os.walk(data):
    for name in files:
        if not name.endswith(".xml"):
            continue
        path = os.path.join(root, name)
        try:
            tree = ET.parse(path)
        except ET.ParseError as e:
            fail(f"{path} does not parse: {e}")
        top = tree.getroot()
        if name == "projects.xml" and root == data.rstrip("/"):
            for project in top.iter("project"):
                file = project.get("ProjectFile", "")
                if file and not os.path.isfile(file):
                    fail(f"the list names {file}, which is missing")
        if name == "index.xml":
            for pic in top.iter("kel_pic"):
                web = pic.get("WebImage", "")
                if not web:
                    continue
                for image in (web, pic.get("Id", "") + ".bmp"):
                    if not os.path.isfile(os.path.join(root, image)):
                        fail(f"{path} names the image {image}, which is missing")
for folder in clean:
    left = [n for n in os.listdir(folder) if ".tmp-kelpics-" in n]
    if left:
        fail(f"temporary files left behind in {folder}: {left}")
