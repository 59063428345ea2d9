"""Reads an .xlsx file with openpyxl, independently of our writer, and prints
what a test needs to compare, one fact a line, fields separated by TAB:

    sheets  <name> <name> ...
    active  <name>
    cell    <sheet> <A1> <str|num|date> <value> <bold 0|1>
    comment <sheet> <A1> <hidden 0|1> <text>
    width   <sheet> <column letter> <width>
    rows    <sheet> <number of the last row>

Numbers print with repr(), dates as yyyy-mm-dd with their number format.
"""
import re
import sys
import zipfile

import openpyxl


def main(path):
    wb = openpyxl.load_workbook(path)
    print("sheets\t" + "\t".join(wb.sheetnames))
    print("active\t" + wb.active.title)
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
                else:
                    kind, value = "str", c.value
                print(f"cell\t{ws.title}\t{c.coordinate}\t{kind}\t{value}\t{int(bool(c.font.b))}")
        for letter, dim in sorted(ws.column_dimensions.items()):
            if dim.customWidth:
                print(f"width\t{ws.title}\t{letter}\t{dim.width:g}")

    # Comments: texts from openpyxl; whether they show, from the drawing parts
    # where a visible note carries an <x:Visible/> element.
    with zipfile.ZipFile(path) as z:
        visible = sum(len(re.findall(r"<x:Visible\s*/>", z.read(n).decode("utf-8")))
                      for n in z.namelist() if n.endswith(".vml"))
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.comment is not None:
                    print(f"comment\t{ws.title}\t{c.coordinate}\t{int(visible == 0)}\t{c.comment.text}")


if __name__ == "__main__":
    main(sys.argv[1])
