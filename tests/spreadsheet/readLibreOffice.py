"""Has LibreOffice convert an .xlsx file to CSV, every sheet, and prints the
cells it read, as shown, one a line: cell <sheet> <A1> <text>, fields
separated by TAB; a backslash and the control characters print as \\xHH.

    readLibreOffice.py <workbook.xlsx> <scratch folder>
"""
import csv
import glob
import os
import subprocess
import sys

from openpyxl.utils import get_column_letter


def shown(text):
    return "".join("\\x%02X" % ord(c) if c == "\\" or ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c for c in text)


def main(path, scratch):
    # Separator ",", text in quotes, UTF-8, from line 1, cells as shown, every sheet.
    options = "44,34,76,1,,0,false,true,true,false,false,-1"
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.abspath(scratch) + "/profile", "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):" + options, "--outdir", scratch, path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    base = os.path.splitext(os.path.basename(path))[0]
    files = sorted(glob.glob(os.path.join(scratch, base + "-*.csv")))
    if not files:
        sys.exit("LibreOffice wrote no sheet")
    for name in files:
        sheet = os.path.basename(name)[len(base) + 1:-4]
        with open(name, newline="", encoding="utf-8") as f:
            for r, row in enumerate(csv.reader(f), start=1):
                for c, value in enumerate(row, start=1):
                    if value != "":
                        print(f"cell\t{sheet}\t{get_column_letter(c)}{r}\t{shown(value)}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
