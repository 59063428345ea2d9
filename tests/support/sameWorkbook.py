#!/usr/bin/python3
"""sameWorkbook.py A.xlsx B.xlsx: exit 0 when the two workbooks hold the same
parts with the same bytes, apart from the times they were made (the zip
entries' dates and the created/modified dates of docProps/core.xml); else
names the first part that differs and exits 1."""
import re
import sys
import zipfile

STAMPS = re.compile(rb"(<dcterms:(?:created|modified)[^>]*>)[^<]*(</dcterms:)")


def parts(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: STAMPS.sub(rb"\1\2", z.read(i)) for i in z.infolist()}


a, b = parts(sys.argv[1]), parts(sys.argv[2])
if sorted(a) != sorted(b):
    print("parts differ:", sorted(set(a) ^ set(b)))
    sys.exit(1)
for name in a:
    if a[name] != b[name]:
        print("part differs:", name)
        sys.exit(1)
