#pragma once
// The sheet "Prüfung": the findings of the data check, one a row, under the
// bold titles Datei, Zeile, Klient, Betreuung, Hinweis.

#include <cstddef>

#include "check/dataCheck.h"
#include "dataset/sourceFile.h"
#include "spreadsheet/sheetLimits.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

// The sheet's name (Windows-1252).
inline constexpr const char* checkSheetName = "Pr\xFC" "fung";

// Fills sheet with the findings in their order (by file and line). When
// there are more than mostFindings, the first mostFindings - 1 are written
// and the last row says how many more there are, so that the rows end at
// mostFindings + 1.
void fillCheckSheet(Worksheet& sheet, const CheckOutcome& outcome,
                    std::size_t mostFindings = static_cast<std::size_t>(sheetRows - 1));

// Adds the sheet "Prüfung" as the last sheet of the workbook when outcome,
// the check of the exported data set over the bytes the export read, has
// findings. Returns the number of findings, or the failure of a file the
// check could not read.
struct CheckSheetResult {
    std::size_t findings = 0;
    std::optional<Failure> failure;
};
CheckSheetResult addCheckSheet(Workbook& workbook, const CheckOutcome& outcome);

}  // namespace nv
