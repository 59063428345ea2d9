#pragma once
// The charts of a sheet as DrawingML parts: one chart part per chart, the
// sheet's drawing that places them over its cells, and the drawing's
// relationships to the chart parts. Each chart refers to its sheet's cells
// and carries their values as they are now, so that a reader that does not
// recalculate draws it at once.

#include <string>

#include "spreadsheet/spreadsheet.h"

namespace nv {

class MemoryWorksheet;

// A range of a sheet in a formula: 'Name'!$A$1:$A$3 (UTF-8).
std::string sheetRange(const std::string& cp1252SheetName, int firstRow, int lastRow, int column);

std::string chartXml(const MemoryWorksheet& sheet, const SheetChart& chart);
// The drawing of all charts of the sheet: chart k (from 0) is the drawing's
// relationship rId(k + 1).
std::string chartDrawingXml(const MemoryWorksheet& sheet);
// firstChart: the workbook-wide number of the sheet's first chart part.
std::string chartDrawingRelsXml(int firstChart, int count);

}  // namespace nv
