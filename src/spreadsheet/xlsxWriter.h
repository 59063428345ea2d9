#pragma once
// Writes the in-memory workbook as an .xlsx file: the sheets' XML is written
// here and compressed piece by piece on all cores, and the pieces go into the
// zip container in order, so that no sheet is ever held whole uncompressed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "spreadsheet/outputSink.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

class MemoryWorksheet;

// The sheets in order, active the 1-based index of the active sheet, title
// the document's title (UTF-8, empty for none). Refuses
// what the format cannot hold before anything is written. A failure names no
// file: the caller knows where out leads. On failure out holds an incomplete
// workbook that the caller must discard. Once the program has been asked to
// end (stopRequest.h), no further piece is written. progress, when given, is
// told after each piece of a sheet that reached out.
std::optional<Failure> writeXlsx(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                 const std::string& title, OutputSink& out, const Workbook::WriteProgress& progress = {});

// The same into a new file at path: created owner read/write only, never over
// an existing file, and removed again when writing fails.
std::optional<Failure> writeXlsxFile(const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets, int active,
                                     const std::string& title, const std::filesystem::path& path, const Workbook::WriteProgress& progress = {});

}  // namespace nv
