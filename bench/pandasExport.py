"""The export's peer in Python: pandas reads the three files of a data set
(Windows-1252, fields split at the byte 0xB7 only, no quoting; a separator that
is not one byte in UTF-8 needs its Python parser) and writes them
as three sheets of one .xlsx workbook through its xlsxwriter engine (openpyxl
when xlsxwriter is missing). It does less than our export: no header rows, no
clean-up, no evaluation sheet.

    pandasExport.py <data-set folder> <workbook.xlsx>
"""
import csv
import importlib.util
import sys

import pandas as pd


def main(folder, out):
    engine = "xlsxwriter" if importlib.util.find_spec("xlsxwriter") else "openpyxl"
    with pd.ExcelWriter(out, engine=engine) as writer:
        for name in ("kernDat", "betrDat", "diagDat"):
            frame = pd.read_csv(f"{folder}/{name}.txt", sep="\xb7", header=None, encoding="cp1252",
                                quoting=csv.QUOTE_NONE, engine="python")
            frame.to_excel(writer, sheet_name=name, index=False, header=False)
    print(engine)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
