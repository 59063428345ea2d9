"""The reader table: exports data sets with the program and reads every
workbook with five spreadsheet readers (openpyxl, LibreOffice, Gnumeric,
exceljs, SheetJS). Every reader must see the sheets, and in them every cell
with its type and text, as openpyxl sees them; and openpyxl must find each
sheet's view and print set-up and the document's properties as they belong.

    readerTable.py <program> <generator> <source folder> <scratch folder>
    readerTable.py --workbook <workbook.xlsx> <scratch folder>

The data sets: the examples, a generated one with findings (so with the sheet
"Prüfung") and one of awkward texts. The second form reads one workbook made
elsewhere (to see the table fail on a damaged one).

LibreOffice and Gnumeric are read through what they write again: each reads
the workbook and saves it as an OpenDocument spreadsheet, whose cells are
read here.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from readXlsx import decoded, shown  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = "\xb7"

# Texts that a reader could take for something else than they are.
AWKWARD = ["007", "3,50", "1e5", "TRUE", "=1+1", "-", "-0", "123456789012345", "1234567890123456",
           "31.12.1899", "01.01.1850", "a\x01b", "\x1fend", "_x0041_", " leading and trailing ",
           "x" * 32767, "01.01.1900", "29.02.2000", "0,10", "-12,5"]


def value(kind, v):
    """A reader's value as (type, text): numbers by their shortest exact form."""
    if kind == "n":
        if isinstance(v, bool):
            return ("b", str(v).upper())
        # To the 15 digits that a spreadsheet keeps of a number.
        x = float("%.15g" % float(v))
        return ("n", str(int(x)) if x.is_integer() and abs(x) < 1e15 else repr(x))
    return (kind, str(v))


def by_openpyxl(path):
    """{sheet: {ref: (type, text)}} as openpyxl reads it, the format's escapes
    "_xHHHH_", which openpyxl leaves in the texts, decoded."""
    wb = openpyxl.load_workbook(path)
    sheets = {}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                if c.is_date:
                    cells[c.coordinate] = ("d", c.value.date().isoformat() if c.value.time().isoformat() == "00:00:00"
                                           else c.value.isoformat())
                elif isinstance(c.value, bool):
                    cells[c.coordinate] = ("b", str(c.value).upper())
                elif isinstance(c.value, (int, float)):
                    cells[c.coordinate] = value("n", c.value)
                else:
                    cells[c.coordinate] = ("s", decoded(c.value))
        sheets[ws.title] = cells
    return sheets


ODS = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
       "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
       "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}


def q(prefix, name):
    return "{%s}%s" % (ODS[prefix], name)


def paragraph(p):
    """The text of a text:p with its spaces, tabs and line breaks."""
    out = [p.text or ""]
    for e in p:
        if e.tag == q("text", "s"):
            out.append(" " * int(e.get(q("text", "c"), "1")))
        elif e.tag == q("text", "tab"):
            out.append("\t")
        elif e.tag == q("text", "line-break"):
            out.append("\n")
        else:
            out.append(paragraph(e))
        out.append(e.tail or "")
    return "".join(out)


def by_ods(path):
    """{sheet: {ref: (type, text)}} of an OpenDocument spreadsheet."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    sheets = {}
    for table in root.iter(q("table", "table")):
        cells = {}
        r = 0
        for row in table.iter(q("table", "table-row")):
            rows = int(row.get(q("table", "number-rows-repeated"), "1"))
            c = 0
            for cell in row:
                cols = int(cell.get(q("table", "number-columns-repeated"), "1"))
                kind = cell.get(q("office", "value-type"))
                if kind is not None:
                    if kind in ("float", "percentage", "currency"):
                        v = value("n", cell.get(q("office", "value")))
                    elif kind == "date":
                        d = cell.get(q("office", "date-value"))
                        v = ("d", d[:10] if d[10:] in ("", "T00:00:00") else d)
                    elif kind == "boolean":
                        v = ("b", cell.get(q("office", "boolean-value")).upper())
                    else:
                        v = ("s", "\n".join(paragraph(p) for p in cell.findall(q("text", "p"))))
                    for dr in range(rows):
                        for dc in range(cols):
                            cells[get_column_letter(c + dc + 1) + str(r + dr + 1)] = v
                c += cols
            r += rows
        sheets[table.get(q("table", "name"))] = cells
    return sheets


def converted(tool, path, scratch):
    """The workbook as a reader saves it in its own format (.ods)."""
    out = os.path.join(scratch, tool)
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".ods")
    if tool == "libreoffice":
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.abspath(scratch) + "/profile",
                        "--headless", "--convert-to", "ods", "--outdir", out, path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["ssconvert", "--export-type=Gnumeric_OpenCalc:odf", path, target], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return target


def by_js(reader, path):
    run = subprocess.run(["node", os.path.join(HERE, "readJs.js"), reader, path], capture_output=True, text=True,
                         env=dict(os.environ, TZ="UTC"))
    if run.returncode != 0:
        raise RuntimeError(run.stderr.strip().splitlines()[0] if run.stderr.strip() else "failed")
    return {name: {ref: value(kind, v) for ref, kind, v in cells} for name, cells in json.loads(run.stdout)["sheets"]}


# Each reader, and what is known of it:
#   escapes: it leaves the format's escapes "_xHHHH_" in the texts (they are decoded here);
#   no_controls: what it writes cannot hold the control characters that XML
#     forbids (the LibreOffice test of test_xlsxRoundTrip reads them through CSV);
#   no_phantom_day: it counts the days of January and February 1900 without
#     the 29 February 1900 that the format counts, so it shows such a date one
#     day early. The program writes these dates as every date; a reader that
#     follows the format (openpyxl, Gnumeric, the spreadsheet the centres use)
#     shows them as written.
READERS = {
    "LibreOffice": (lambda p, s: by_ods(converted("libreoffice", p, s)), {"no_controls", "no_phantom_day"}),
    "Gnumeric": (lambda p, s: by_ods(converted("gnumeric", p, s)), {"escapes"}),
    "exceljs": (lambda p, s: by_js("exceljs", p), {"escapes", "no_phantom_day"}),
    "SheetJS": (lambda p, s: by_js("sheetjs", p), {"no_phantom_day"}),
}
CONTROLS = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f]")


def as_reader_shows(cells, known):
    """The expected cells as a reader with these known ways shows them."""
    shown_cells = {}
    for ref, (kind, text) in cells.items():
        if kind == "d" and "no_phantom_day" in known and text < "1900-03-01":
            text = (datetime.date.fromisoformat(text) - datetime.timedelta(days=1)).isoformat()
        elif kind == "s" and "no_controls" in known:
            text = CONTROLS.sub("", text)
        shown_cells[ref] = (kind, text)
    return shown_cells


def read_by(reader, path, scratch):
    read, known = READERS[reader]
    sheets = read(path, scratch)
    if "escapes" in known:
        sheets = {name: {ref: ("s", decoded(t)) if k == "s" else (k, t) for ref, (k, t) in cells.items()}
                  for name, cells in sheets.items()}
    return sheets


def differences(expected, got, known=()):
    expected = {name: as_reader_shows(cells, known) for name, cells in expected.items()}
    found = []
    if list(expected) != list(got):
        found.append(f"sheets {list(got)} instead of {list(expected)}")
    for sheet, cells in expected.items():
        other = got.get(sheet, {})
        for ref in sorted(set(cells) | set(other)):
            if cells.get(ref) != other.get(ref):
                a, b = cells.get(ref), other.get(ref)
                found.append(f"{sheet}!{ref}: {b and (b[0], shown(b[1])[:40])} instead of "
                             f"{a and (a[0], shown(a[1])[:40])}")
    return found


# The order in which a worksheet's parts must stand.
WORKSHEET_ORDER = ["sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
                   "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
                   "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
                   "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
                   "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing"]


def layout_faults(path, data_set):
    """What is wrong with the workbook's view, print set-up and properties."""
    wb = openpyxl.load_workbook(path)
    faults = []
    titles = {"KernDat": 3, "BetrDat": 3, "DiagDat": 3, "Auswertung": 1, "Prüfung": 1}
    for ws in wb.worksheets:
        n = titles.get(ws.title, 0)
        setup = ws.page_setup
        wanted = {"orientation": (setup.orientation, "landscape"), "paper size": (setup.paperSize, 9),
                  "frozen": (ws.freeze_panes, f"A{n + 1}" if n else None),
                  "print titles": (ws.print_title_rows, f"$1:${n}" if n else None),
                  "filter": (ws.auto_filter.ref and ws.auto_filter.ref.split(":")[0],
                             "A1" if ws.title in ("Auswertung", "Prüfung") else None)}
        if ws.title in ("Übersicht", "Prüfung"):
            wanted["fit to page"] = (ws.sheet_properties.pageSetUpPr.fitToPage, True)
            wanted["pages wide, high"] = ((setup.fitToWidth, setup.fitToHeight), (1, 0))
        if ws.title == "Übersicht":
            wanted["page breaks"] = (len(ws.row_breaks.brk), 4)
        faults += [f"{ws.title}: {what} {got!r} instead of {want!r}" for what, (got, want) in wanted.items()
                   if got != want]
        if ws.title == "Auswertung":
            # Every column as wide as its longest text (a date shows ten characters), up to
            # the widest column there is.
            widths = {}
            for dim in ws.column_dimensions.values():
                if dim.customWidth:
                    for col in range(dim.min, dim.max + 1):
                        widths[col] = dim.width
            for column in ws.iter_cols():
                longest = max((10 if c.is_date else len(str(c.value)) for c in column if c.value is not None), default=0)
                if longest and widths.get(column[0].column, 0) < min(longest, 255):
                    faults.append(f"Auswertung: column {column[0].column_letter} narrower than {longest} characters")
    with zipfile.ZipFile(path) as z:
        book = z.read("xl/workbook.xml").decode("utf-8")
        app = z.read("docProps/app.xml").decode("utf-8")
        for name in z.namelist():
            if name.startswith("xl/worksheets/sheet"):
                tags = [e.tag.split("}")[1] for e in ET.fromstring(z.read(name))]
                if tags != sorted(tags, key=WORKSHEET_ORDER.index):
                    faults.append(f"{name}: parts in the order {tags}")
    if ("Auswertung" in wb.sheetnames) != ('name="_xlnm._FilterDatabase" localSheetId="0" hidden="1"' in book):
        faults.append("no hidden _xlnm._FilterDatabase of Auswertung")
    props = wb.properties
    if data_set not in (props.title or "") or "Export vom " not in props.title:
        faults.append(f"title {props.title!r}")
    if props.creator or props.lastModifiedBy:
        faults.append(f"a person named: {props.creator!r} {props.lastModifiedBy!r}")
    if "<Application>Norvakel_mergeTool</Application>" not in app:
        faults.append("another application")
    return faults


def check(path, scratch, data_set=None):
    """The table's row of one workbook: the readers that disagree with openpyxl."""
    expected = by_openpyxl(path)
    cells = sum(len(c) for c in expected.values())
    failed = 0
    for name, (_, known) in READERS.items():
        try:
            found = differences(expected, read_by(name, path, scratch), known)
        except Exception as e:  # a reader that cannot open the workbook at all
            found = [f"cannot read it: {e}"]
        status = "ok" if not found else f"{len(found)} cells differ"
        print(f"{os.path.basename(path)}\t{name}\t{cells} cells\t{status}")
        for line in found[:10]:
            print("    " + line)
        failed += bool(found)
    if data_set:
        faults = layout_faults(path, data_set)
        print(f"{os.path.basename(path)}\tview, print set-up, properties\t{'ok' if not faults else 'wrong'}")
        for line in faults:
            print("    " + line)
        failed += bool(faults)
    return failed


def write(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp1252"))


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("cp1252").split("\r\n")[:-1]


def awkward_set(source, folder):
    """The first example with awkward texts in the clients' name and address
    fields and a birth date before 1900, so that they reach KernDat and
    "Auswertung" alike, and in an episode's field of its own."""
    os.makedirs(folder)
    for name in ("betrDat.txt", "diagDat.txt"):
        shutil.copy(os.path.join(source, name), folder)
    kern = read(os.path.join(source, "kernDat.txt"))
    texts = iter(AWKWARD * 2)
    for i in range(len(AWKWARD) * 2 // 5):
        fields = kern[i].split(SEP)
        for f in range(3, 8):
            fields[f] = next(texts)
        kern[i] = SEP.join(fields)
    fields = kern[-1].split(SEP)
    fields[9] = "28.02.1899"
    kern[-1] = SEP.join(fields)
    write(os.path.join(folder, "kernDat.txt"), kern)


def main(argv):
    if argv[0] == "--workbook":
        sys.exit(1 if check(argv[1], argv[2]) else 0)
    program, generator, root, scratch = argv
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    sets = {name: os.path.join(root, "examples", name) for name in ("beratungsstelle-nord", "beratungsstelle-sued")}
    # A generated data set with findings: a client twice and a care record without its client.
    findings = os.path.join(scratch, "mit-hinweisen")
    subprocess.run([generator, findings, "60", "11"], check=True, stdout=subprocess.DEVNULL)
    kern = read(os.path.join(findings, "kernDat.txt"))
    write(os.path.join(findings, "kernDat.txt"), kern + [kern[4]])
    betr = read(os.path.join(findings, "betrDat.txt"))
    write(os.path.join(findings, "betrDat.txt"), betr + [SEP.join(["99999", "1"] + betr[0].split(SEP)[2:])])
    sets["mit-hinweisen"] = findings
    sets["sonderfaelle"] = os.path.join(scratch, "sonderfaelle")
    awkward_set(sets["beratungsstelle-nord"], sets["sonderfaelle"])

    failed = 0
    for name, folder in sets.items():
        workbook = os.path.join(scratch, name + ".xlsx")
        subprocess.run([program, "export", folder, "--output", workbook], check=True, stdout=subprocess.DEVNULL)
        failed += check(workbook, scratch, os.path.basename(folder))
    print(f"{len(sets) * (len(READERS) + 1) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main(sys.argv[1:])
