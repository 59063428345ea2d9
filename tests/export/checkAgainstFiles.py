"""checkAgainstFiles.py WORKBOOK DATASET: checks an exported workbook against
the three files of the data set it was made from, independently of the
program.

- "Auswertung": row k + 1 holds the keys and the main diagnosis of diagDat's
  record k, the client's data from the first kernDat record of its client id
  and the care data from the first betrDat record of its episode; a record
  without a client id has neither.
- "Übersicht": its tables hold the counts made here from the files (counted
  as checkOverview.py counts the rows of "Auswertung"); an empty line is no
  episode.
- "DiagDat": the further codes of chapters F and G carry their chapter letter
  in every row whose record has a client id, and stand as they are in the
  others.

The substance groups' names come from DiagDat's header rows. Prints what is
wrong (the first few of each kind) and ends with 1, or prints "ok".
"""
import datetime
import re
import sys
from collections import Counter
from pathlib import Path

import openpyxl

import checkOverview as overview

SEP = "\xb7"
CLIENT_FIELDS = range(4, 11)  # kernDat fields shown in columns 3 to 9
CARE_MEMO = 192               # the care field that "Auswertung" leaves out
FIRST_CARE_COLUMN = 18
GROUPS = 29
SHOWN = 5
problems = overview.problems
told = Counter()


def problem(kind, text):
    told[kind] += 1
    if told[kind] <= SHOWN:
        problems.append(text)


def records(path):
    """The records of a data-set file: lines end at CR LF or a lone CR, or at
    LF in a file without any CR."""
    text = path.read_bytes().decode("cp1252")
    lines = re.split(r"\r\n?", text) if "\r" in text else text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line.split(SEP) for line in lines]


def field(fields, n):
    return fields[n - 1] if n <= len(fields) else ""


def shows(value, text):
    """Whether a cell value read back is the text of a field."""
    if value is None or text == "":
        return value is None and text == ""
    if isinstance(value, datetime.datetime):
        return value.strftime("%d.%m.%Y") == text
    if isinstance(value, (int, float)):
        try:
            return float(text.replace(",", ".")) == value
        except ValueError:
            return False
    return value == text


def main_group(fields):
    for g in range(1, GROUPS + 1):
        if field(fields, 8 * g + 2) == "1":
            return g
    return None


def group_names(ws):
    """The substance names over the groups' main-diagnosis flags, group 1 first."""
    names = [ws.cell(1, c).value for c in range(1, ws.max_column + 1)
             if str(ws.cell(3, c).value or "").endswith("_HD")]
    if len(names) != GROUPS:
        problems.append(f"DiagDat names {len(names)} groups")
    return names


def check_evaluation(ws, diag, kern, betr, names):
    """Compares each row with what the files give it; returns the files' counts of its episodes."""
    tables = [Counter() for _ in range(5)]
    if ws.max_row > len(diag) + 1:
        problems.append(f"Auswertung has {ws.max_row} rows for {len(diag)} records")
    columns = max(ws.max_column, FIRST_CARE_COLUMN)
    rows = ws.iter_rows(min_row=2, max_row=len(diag) + 1, max_col=columns, values_only=True)
    for line, (fields, row) in enumerate(zip(diag, rows), start=1):
        client_id, episode_id = field(fields, 1), field(fields, 2)
        client = kern.get(client_id) if client_id else None
        care = betr.get((client_id, episode_id)) if client_id else None
        g = main_group(fields)
        want = [client_id, episode_id]
        want += [field(client, n) for n in CLIENT_FIELDS] if client else [""] * len(CLIENT_FIELDS)
        want += [field(fields, 8 * g - 6 + n) for n in range(1, 8)] + [names[g - 1]] if g else [""] * 8
        if care:
            want += [f for n, f in enumerate(care, start=1) if n >= 3 and n != CARE_MEMO]
        while want and want[-1] == "":
            want.pop()
        want += [""] * (columns - len(want))
        wrong = [c for c, (value, text) in enumerate(zip(row, want), start=1) if not shows(value, text)]
        if len(want) > columns or wrong:
            c = wrong[0] if wrong else columns + 1
            problem("row", f"Auswertung row {line + 1} (diagDat line {line}, client {client_id!r}): column {c} is "
                           f"{row[c - 1] if c <= columns else None!r}, the files give {want[c - 1]!r}")
        if any(fields):
            overview.count_episode(tables, names[g - 1] if g else None, field(client, 9) if client else None,
                                   field(client, 10) if client else None, field(care, 3) if care else None,
                                   field(care, 4) if care else None)
    return tables


def check_codes(ws, diag):
    head = [ws.cell(3, c).value for c in range(1, ws.max_column + 1)]
    codes = {}
    for chapter, name in (("F", "icdpsy"), ("G", "icdneu")):
        for k in range(1, 5):
            codes[234 + k + (4 if chapter == "G" else 0)] = (head.index(f"{name}{k}") + 1, chapter)
    for line, fields in enumerate(diag, start=1):
        for n, (column, chapter) in codes.items():
            code = field(fields, n)
            want = chapter + code if code and field(fields, 1) else code
            value = ws.cell(line + 3, column).value
            if (value or "") != want:
                problem("code", f"DiagDat row {line + 3} (diagDat line {line}), field {n}: {value!r}, not {want!r}")


def main(workbook, folder):
    folder = Path(folder)
    kern, betr = {}, {}
    for fields in records(folder / "kernDat.txt"):
        kern.setdefault(field(fields, 2), fields)
    for fields in records(folder / "betrDat.txt"):
        betr.setdefault((field(fields, 1), field(fields, 2)), fields)
    diag = records(folder / "diagDat.txt")

    wb = openpyxl.load_workbook(workbook)
    names = group_names(wb["DiagDat"])
    expected = check_evaluation(wb["Auswertung"], diag, kern, betr, names)
    overview.compare_tables(overview.shown_tables(wb[overview.NAME]), expected)
    check_codes(wb["DiagDat"], diag)
    for kind, n in told.items():
        if n > SHOWN:
            problems.append(f"... {n - SHOWN} more of kind {kind}")
    return overview.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
