#!/usr/bin/env python3
"""msiFiles.py FOLDER: prints a WiX fragment that installs every file under
FOLDER into the directory INSTALLDIR, keeping the subfolders, as the component
group ProgramFiles. Each file is a component of its own with a GUID derived
from its path inside FOLDER, so a later version installs a file of the same
name as the same component.

msiFiles.py --versions FOLDER: prints, one a line, the SQL that gives each
Windows binary under FOLDER with a version resource its file version in the
File table (wixl leaves the column empty)."""
import hashlib
import os
import struct
import sys
import uuid
from xml.sax.saxutils import quoteattr

NAMESPACE = uuid.UUID("5f0e3c1a-8a57-4a52-9a8e-6d0b7f1c2e44")


def ident(prefix, relative):
    return prefix + hashlib.sha1(relative.encode("utf-8")).hexdigest()[:32].upper()


def file_version(path):
    """The file version of a Windows binary's version resource (its
    VS_FIXEDFILEINFO, found by its signature), or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or at + 16 > len(data):
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def versions(root):
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if not name.lower().endswith((".exe", ".com", ".dll")):
                continue
            path = os.path.join(folder, name)
            version = file_version(path)
            if version:
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                print(f"UPDATE File SET Version = '{version}' WHERE File = '{ident('fil', rel)}'")


def main():
    if sys.argv[1] == "--versions":
        versions(sys.argv[2])
        return
    root = sys.argv[1]
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', "  <Fragment>",
           '    <DirectoryRef Id="INSTALLDIR">']
    components = []

    def walk(folder, relative, depth):
        pad = "  " * depth
        entries = sorted(os.listdir(folder))
        for name in entries:
            path = os.path.join(folder, name)
            rel = f"{relative}/{name}" if relative else name
            if os.path.isdir(path):
                out.append(f'{pad}<Directory Id="{ident("dir", rel)}" Name={quoteattr(name)}>')
                walk(path, rel, depth + 1)
                out.append(f"{pad}</Directory>")
            elif os.path.isfile(path):
                cid = ident("cmp", rel)
                guid = str(uuid.uuid5(NAMESPACE, rel.lower())).upper()
                components.append(cid)
                out.append(f'{pad}<Component Id="{cid}" Guid="{guid}" Win64="yes">')
                out.append(f'{pad}  <File Id="{ident("fil", rel)}" Name={quoteattr(name)} KeyPath="yes" '
                           f'Source={quoteattr("$(var.SourceDir)/" + rel)}/>')
                out.append(f"{pad}</Component>")
            else:
                sys.exit(f"{path}: neither a file nor a folder")

    walk(root, "", 3)
    out += ["    </DirectoryRef>", '    <ComponentGroup Id="ProgramFiles">']
    out += [f'      <ComponentRef Id="{c}"/>' for c in components]
    out += ["    </ComponentGroup>", "  </Fragment>", "</Wix>"]
    print("\n".join(out))


if __name__ == "__main__":
    main()
