// Reads an .xlsx file with one of the JavaScript readers and prints every
// cell that holds a value as JSON: {"sheets": [[name, [[ref, type, value], ...]], ...]}
// with type "n" (number), "s" (text), "d" (date, value yyyy-mm-dd or an ISO
// time), "b" (truth value) or "e" (error).
//
//     node readJs.js exceljs|sheetjs <workbook.xlsx>
"use strict";

const [, , reader, path] = process.argv;

function dateText(d) {
  const iso = d.toISOString();
  return iso.endsWith("T00:00:00.000Z") ? iso.slice(0, 10) : iso;
}

async function readExceljs() {
  const ExcelJS = require("exceljs");
  const wb = new ExcelJS.Workbook();
  await wb.xlsx.readFile(path);
  const sheets = [];
  wb.eachSheet((ws) => {
    const cells = [];
    ws.eachRow({ includeEmpty: false }, (row) => {
      row.eachCell({ includeEmpty: false }, (cell) => {
        const v = cell.value;
        if (v === null || v === undefined) return;
        if (v instanceof Date) cells.push([cell.address, "d", dateText(v)]);
        else if (typeof v === "number") cells.push([cell.address, "n", v]);
        else if (typeof v === "boolean") cells.push([cell.address, "b", v]);
        else if (typeof v === "string") cells.push([cell.address, "s", v]);
        else if (v.richText) cells.push([cell.address, "s", v.richText.map((r) => r.text).join("")]);
        else if (v.error) cells.push([cell.address, "e", v.error]);
        else cells.push([cell.address, "?", JSON.stringify(v)]);
      });
    });
    sheets.push([ws.name, cells]);
  });
  return sheets;
}

function readSheetjs() {
  const XLSX = require("xlsx");
  // WTF: stop at anything the reader does not understand instead of passing it over.
  const wb = XLSX.readFile(path, { cellDates: true, WTF: true });
  return wb.SheetNames.map((name) => {
    const ws = wb.Sheets[name];
    const cells = [];
    for (const ref of Object.keys(ws)) {
      if (ref.startsWith("!")) continue;
      const c = ws[ref];
      if (c.t === "z" || c.v === undefined) continue;
      if (c.t === "d") cells.push([ref, "d", dateText(c.v)]);
      else cells.push([ref, c.t, c.v]);
    }
    return [name, cells];
  });
}

(async () => {
  const sheets = reader === "exceljs" ? await readExceljs() : readSheetjs();
  process.stdout.write(JSON.stringify({ sheets }));
})().catch((e) => {
  process.stderr.write(String((e && e.stack) || e) + "\n");
  process.exit(1);
});
