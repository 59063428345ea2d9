#pragma once
// Fills one data sheet of the export workbook from its data-set file: the
// header rows into rows 1 to 3, the file's records from row 4, then a clean-up
// by the kind of sheet.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "dataset/sourceFile.h"
#include "export/moErstelleHeader.h"
#include "spreadsheet/spreadsheet.h"

namespace nv {

enum class SheetKind { KernDat, BetrDat, DiagDat };

// A file that is empty or whose first line is empty leaves the sheet empty.
// A file that cannot be read, is not a regular file, or whose first record
// holds no field separator is a failure that names it and its kind.
std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header, const std::filesystem::path& path,
                                     SheetKind kind);

// The same from a file read already: the sheet's record rows are made from
// its bytes when the workbook is written, so the file must stay as it is
// until then. progress is told the records looked at so far now and then.
std::optional<Failure> fillDataSheet(Worksheet& sheet, const Header& header,
                                     const std::shared_ptr<const SourceFile>& source, SheetKind kind,
                                     const std::function<void(int done)>& progress = {});

// The role of a sheet's file in a data set ("kernDat", ...), as the reader names it.
const char* roleOf(SheetKind kind);

}  // namespace nv
