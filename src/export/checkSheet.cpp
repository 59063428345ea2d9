/*
 * Turns the outcome of a data check into a last worksheet: a failure is handed back before the
 * workbook is touched, and otherwise the findings are written row by row below the titles, cut to
 * a limit.
 */
#include "export/checkSheet.h"

#include <array>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/failure.h"

namespace nv {

namespace {

// The order is that of the columns written below; Klient and Betreuung are filled by one call from
// column 3.
constexpr std::array<std::string_view, 5> titles = {"Datei", "Zeile", "Klient", "Betreuung", "Hinweis"};

}  // namespace

void fillCheckSheet(Worksheet& sheet, const CheckOutcome& outcome, std::size_t mostFindings) {
    sheet.setName(checkSheetName);
    sheet.setCells(1, 1, titles, ColumnType::General);
    sheet.setRowBold(1);
    const std::size_t total = outcome.findings.size();
    // With mostFindings 10 and 12 findings, 9 are shown in rows 2 to 10 and row 11 reports the
    // other 3. mostFindings must be at least 1, as the subtraction is unsigned.
    const std::size_t shown = total > mostFindings ? mostFindings - 1 : total;
    // The paths and texts are UTF-8; the files' own ids stay as they are.
    const std::array<std::string, 3> files = {utf8ToCp1252(displayPath(fileOf(outcome.files, CheckedFile::BetrDat))),
                                              utf8ToCp1252(displayPath(fileOf(outcome.files, CheckedFile::DiagDat))),
                                              utf8ToCp1252(displayPath(fileOf(outcome.files, CheckedFile::KernDat)))};
    int row = 1;
    for (std::size_t i = 0; i < shown; ++i) {
        const Finding& f = outcome.findings[i];
        ++row;
        // The enum's value is the index, so files must list its names in the enumerators' order.
        sheet.setCell(row, 1, files[static_cast<std::size_t>(f.file)], ColumnType::Text);
        sheet.setCell(row, 2, std::to_string(f.line), ColumnType::General);
        // Ids are typed as the data sheets type them: a plain number is a
        // number, "007" stays the text it is.
        const std::array<std::string_view, 2> ids = {f.client, f.episode};
        sheet.setCells(row, 3, ids, ColumnType::General);
        sheet.setCell(row, 5, utf8ToCp1252(f.text), ColumnType::Text);
    }
    // row still stands on the last finding written.
    if (shown < total)
        sheet.setCell(row + 1, 1,
                      utf8ToCp1252("… und " + groupedNumber(static_cast<long long>(total - shown)) +
                                   " weitere Hinweise, die das Blatt nicht mehr fasst"),
                      ColumnType::Text);
    sheet.autoFitColumns();
    sheet.setLayout({.titleRows = 1, .filter = true, .fitToWidth = true});
}

CheckSheetResult addCheckSheet(Workbook& workbook, const CheckOutcome& outcome) {
    if (outcome.failure) return {0, outcome.failure};
    if (!outcome.findings.empty()) fillCheckSheet(workbook.addSheetBefore(workbook.sheetCount() + 1), outcome);
    // Counts every finding, also those cut from the sheet.
    return {outcome.findings.size(), std::nullopt};
}

}  // namespace nv
