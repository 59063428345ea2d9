#pragma once
// Writes the in-memory workbook as an .xlsx file through libxlsxwriter: the
// writer before the one in xlsxWriter.h, kept until their outputs have been
// compared cell by cell.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "dataset/failure.h"

namespace nv {

class MemoryWorksheet;

// The sheets in order, active the 1-based index of the active sheet. Refuses
// what the format cannot hold before anything is written; creates the file new
// (owner read/write only, never over an existing file) and removes it again
// when writing fails.
std::optional<Failure> writeXlsxLegacy(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::filesystem::path& path);

}  // namespace nv
