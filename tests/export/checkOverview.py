"""Checks the sheet "Übersicht" of an exported workbook against the workbook
itself, independently of the program: openpyxl must load the workbook without
a warning; the five tables must hold the counts made here from the rows of
"Auswertung"; each chart part must be well-formed, listed in the content
types, reached from the sheet through its drawing, and refer to its table's
cells with the cells' values cached. Prints what is wrong and ends with 1, or
prints "ok".
"""
import calendar
import datetime
import re
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET
from collections import Counter

import openpyxl

NAME = "Übersicht"
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
problems = []


def date_of(value):
    """The date of a cell or a field: a date cell, or a text dd.mm.yyyy of a
    day from 01.01.1900 on (the first day a date cell can hold)."""
    if isinstance(value, datetime.datetime):
        return value.date()
    if isinstance(value, str) and re.fullmatch(r"\d\d\.\d\d\.\d\d\d\d", value):
        try:
            d = datetime.datetime.strptime(value, "%d.%m.%Y").date()
        except ValueError:
            return None
        return d if d.year >= 1900 else None
    return None


def months_later(d, n):
    y, m = divmod(d.month - 1 + n, 12)
    year, month = d.year + y, m + 1
    return datetime.date(year, month, min(d.day, calendar.monthrange(year, month)[1]))


def age_label(birth, begin):
    if birth is None or begin is None:
        return "unbekannt"
    age = begin.year - birth.year - ((begin.month, begin.day) < (birth.month, birth.day))
    for limit, label in ((0, "unbekannt"), (18, "unter 18"), (25, "18–24"), (30, "25–29"), (40, "30–39"),
                         (50, "40–49"), (60, "50–59")):
        if age < limit:
            return label
    return "60 und älter"


def length_label(begin, end_value):
    if begin is None:
        return "unbekannt"
    if end_value is None or end_value == "":
        return "laufend"
    end = date_of(end_value)
    if end is None or end < begin:
        return "unbekannt"
    for n, label in ((1, "bis 1 Monat"), (3, "über 1 bis 3 Monate"), (6, "über 3 bis 6 Monate"),
                     (12, "über 6 bis 12 Monate")):
        if end <= months_later(begin, n):
            return label
    return "über 12 Monate"


def count_episode(tables, diagnosis, sex, birth, begin, end):
    """Counts one episode into the five tables (Counters) from what its row,
    or its files, say: cell values or texts, None where there is nothing."""
    tables[0][diagnosis if diagnosis not in (None, "") else "ohne Hauptdiagnose"] += 1
    tables[1][str(sex) if sex not in (None, "") else "unbekannt"] += 1
    begin = date_of(begin)
    tables[2][age_label(date_of(birth), begin)] += 1
    tables[3][str(begin.year) if begin else "unbekannt"] += 1
    tables[4][length_label(begin, end)] += 1


def expected_counts(ws):
    head = [c.value for c in ws[1]]
    col = {name: head.index(name) for name in ("v_Hauptdiagnose", "v_Geschlecht", "v_Geburtsdatum", "BetrBeg", "BetrEnd")}
    tables = [Counter() for _ in range(5)]
    for row in ws.iter_rows(min_row=2, values_only=True):
        if all(v is None for v in row):
            continue
        get = lambda name: row[col[name]] if col[name] < len(row) else None
        count_episode(tables, get("v_Hauptdiagnose"), get("v_Geschlecht"), get("v_Geburtsdatum"), get("BetrBeg"),
                      get("BetrEnd"))
    return tables


def compare_tables(tables, expected):
    for (title, first, last, counts, labels), want in zip(tables, expected):
        if {k: v for k, v in counts.items() if v} != dict(want):
            problems.append(f"{title}: {counts} instead of {dict(want)}")


def shown_tables(ws):
    """The tables of the sheet: (title, first row, last row, {label: count}, [labels in order])."""
    tables, r = [], 1
    while r <= ws.max_row:
        if ws.cell(r, 1).value is None or not ws.cell(r, 1).font.b:
            r += 1
            continue
        title, first = ws.cell(r, 1).value, r + 2
        r = first
        labels, counts = [], {}
        while ws.cell(r, 1).value != "Summe":
            label, n, share = ws.cell(r, 1).value, ws.cell(r, 2).value, ws.cell(r, 3).value
            if not isinstance(n, int):
                problems.append(f"{title}: count of {label} is {n!r}, not a number")
            labels.append(label)
            counts[label] = n
            r += 1
        total = ws.cell(r, 2).value
        if total != sum(counts.values()):
            problems.append(f"{title}: sum {total} is not {sum(counts.values())}")
        for k in range(first, r + 1):
            share = ws.cell(k, 3)
            if total and (share.number_format != "0.0%" or abs(share.value - ws.cell(k, 2).value / total) > 1e-12):
                problems.append(f"{title}: share in row {k} is {share.value!r} as {share.number_format}")
        tables.append((title, first, r - 1, counts, labels))
        r += 1
    return tables


def check_parts(path, wb, tables):
    with zipfile.ZipFile(path) as z:
        names = set(z.namelist())
        parts = {n: ET.fromstring(z.read(n)) for n in names if n.endswith((".xml", ".rels"))}  # well-formed
        overrides = {e.get("PartName") for e in parts["[Content_Types].xml"].iter(CT + "Override")}
        index = wb.sheetnames.index(NAME) + 1
        sheet_rels = parts.get(f"xl/worksheets/_rels/sheet{index}.xml.rels")
        drawings = [r.get("Target") for r in sheet_rels.iter(REL + "Relationship")] if sheet_rels is not None else []
        if len(drawings) != 1:
            problems.append(f"sheet {index} relates to {drawings}")
            return
        drawing = "xl/drawings/" + drawings[0].split("/")[-1]
        charts = ["xl/charts/" + r.get("Target").split("/")[-1]
                  for r in parts[drawing.replace("drawings/", "drawings/_rels/") + ".rels"].iter(REL + "Relationship")]
        for part in [drawing] + charts:
            if "/" + part not in overrides:
                problems.append(f"{part} has no content type")
        kinds = []
        ws = wb[NAME]
        for chart, table in zip(charts, tables):
            root = parts[chart]
            kinds.append("pie" if root.find(f".//{C}pieChart") is not None else "bar")
            title, first, last, counts, labels = table
            cat, val = root.find(f".//{C}cat//{C}f").text, root.find(f".//{C}val//{C}f").text
            want = (f"'{NAME}'!$A${first}:$A${last}", f"'{NAME}'!$B${first}:$B${last}")
            if first == last:
                want = (f"'{NAME}'!$A${first}", f"'{NAME}'!$B${first}")
            if (cat, val) != want:
                problems.append(f"{chart} refers to {cat} and {val}, not {want}")
            cached_labels = [p.find(C + "v").text for p in root.find(f".//{C}cat").iter(C + "pt")]
            cached_values = [int(p.find(C + "v").text) for p in root.find(f".//{C}val").iter(C + "pt")]
            if cached_labels != labels or cached_values != [counts[l] for l in labels]:
                problems.append(f"{chart} caches {cached_labels} {cached_values}")
        if len(charts) != 5 or kinds != ["bar", "pie", "bar", "bar", "bar"]:
            problems.append(f"charts {charts} of kinds {kinds}")


def main(path):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        wb = openpyxl.load_workbook(path)
    for w in caught:
        problems.append(f"openpyxl warns: {w.message}")
    names = wb.sheetnames
    if names.index(NAME) != names.index("DiagDat") + 1:
        problems.append(f"sheet order {names}")
    expected = expected_counts(wb["Auswertung"])
    tables = shown_tables(wb[NAME])
    if len(tables) != 5:
        problems.append(f"{len(tables)} tables")
    compare_tables(tables, expected)
    if len(tables) == 5:
        diagnoses = [l for l in tables[0][4] if l != "ohne Hauptdiagnose"]
        if "ohne Hauptdiagnose" in tables[0][4] and tables[0][4][-1] != "ohne Hauptdiagnose":
            problems.append(f"episodes without a main diagnosis are not last: {tables[0][4]}")
        if [tables[0][3][l] for l in diagnoses] != sorted((tables[0][3][l] for l in diagnoses), reverse=True):
            problems.append(f"diagnoses not largest first: {tables[0][3]}")
        years = [l for l in tables[3][4] if l != "unbekannt"]
        if years != sorted(years) or ("unbekannt" in tables[3][4] and tables[3][4][-1] != "unbekannt"):
            problems.append(f"years not oldest first: {tables[3][4]}")
    check_parts(path, wb, tables)
    return report()


def report():
    """Prints the problems found, or "ok"; the exit status: 1 or 0."""
    for p in problems:
        print(p)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
