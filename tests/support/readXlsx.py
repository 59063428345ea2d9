"""Reads an .xlsx file with openpyxl, independently of our writer, and prints
what a test needs to compare, one fact a line, fields separated by TAB:

    sheets  <name> <name> ...
    active  <name>
    cell    <sheet> <A1> <str|num|date> <value> <bold 0|1>
    comment <sheet> <A1> <hidden 0|1> <text>
    width   <sheet> <column letter> <width>
    rows    <sheet> <number of the last row>
    created <yyyy-mm-dd>
    title   <the document's title>   (when it has one)
    titles  <name> <name> ...        (the sheet names in the document properties)

Numbers print with repr(), followed by their number format unless it is
General; dates as yyyy-mm-dd with their number format. In texts, a backslash
and the control characters print as \\xHH, so that every fact stays on its
line. The file must pass zipfile's check of every entry's checksum.

openpyxl hands inline texts over as stored, so the escape "_xHHHH_" of the
format is decoded here, as a spreadsheet program does.
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def decoded(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def shown(text):
    return "".join("\\x%02X" % ord(c) if c == "\\" or ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c for c in text)


def main(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit(f"damaged entry {bad}")
        names = z.namelist()
        visible = sum(len(re.findall(r"<x:Visible\s*/>", z.read(n).decode("utf-8"))) for n in names if n.endswith(".vml"))
        titles = []
        if "docProps/app.xml" in names:
            vt = "{http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes}"
            app = ET.fromstring(z.read("docProps/app.xml"))
            titles = [e.text or "" for e in app.iter(vt + "lpstr")][1:]  # the first names the heading "Worksheets"

    wb = openpyxl.load_workbook(path)
    print("sheets\t" + "\t".join(wb.sheetnames))
    print("active\t" + wb.active.title)
    print("titles\t" + "\t".join(titles))
    if wb.properties.created is not None:
        print("created\t" + wb.properties.created.date().isoformat())
    if wb.properties.title:
        print("title\t" + shown(wb.properties.title))
    for ws in wb.worksheets:
        print(f"rows\t{ws.title}\t{ws.max_row}")
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                if c.is_date:
                    kind, value = "date", c.value.date().isoformat() + " " + c.number_format
                elif isinstance(c.value, (int, float)):
                    kind, value = "num", repr(c.value)
                    if c.number_format != "General":
                        value += " " + c.number_format
                else:
                    kind, value = "str", shown(decoded(c.value))
                print(f"cell\t{ws.title}\t{c.coordinate}\t{kind}\t{value}\t{int(bool(c.font.b))}")
        for letter, dim in sorted(ws.column_dimensions.items()):
            if dim.customWidth:
                print(f"width\t{ws.title}\t{letter}\t{dim.width:g}")

    # Comments: texts from openpyxl; whether they show, from the drawing parts
    # where a visible note carries an <x:Visible/> element.
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.comment is not None:
                    print(f"comment\t{ws.title}\t{c.coordinate}\t{int(visible == 0)}\t{shown(decoded(c.comment.text))}")


if __name__ == "__main__":
    main(sys.argv[1])
