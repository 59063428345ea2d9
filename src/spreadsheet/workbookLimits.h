#pragma once
// What an .xlsx workbook can hold: rows, columns, characters of a cell or a
// note, and the rules for sheet names. Checked before a workbook is written.

#include <memory>
#include <optional>
#include <vector>

#include "base/failure.h"

namespace nv {

class MemoryWorksheet;

// The first thing the format cannot hold, or nothing. A failure without a
// file concerns the workbook itself; too long a cell that came from a text
// import is told by that file and line.
std::optional<Failure> checkWorkbookLimits(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets);

}  // namespace nv
