#pragma once
// Writes the in-memory workbook as an .xlsx file.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/failure.h"

namespace nv {

class MemoryWorksheet;

// The sheets in order, active the 1-based index of the active sheet. Refuses
// what the format cannot hold before anything is written; creates the file new
// (owner read/write only, never over an existing file) and removes it again
// when writing fails.
std::optional<Failure> writeXlsx(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::filesystem::path& path);

}  // namespace nv
