#pragma once
// Reading a written workbook back before it is published: an .xlsx file is a
// zip container, which is whole only when its end record, its central
// directory and every entry the directory lists are where they say.

#include <cstdio>

namespace nv {

// True when the file, read from its end, is a whole zip container: an end
// record closing the file, the central directory (plain or 64-bit form)
// ending where the end record begins, at least one entry, and a local entry
// header before the directory at each place that the directory names.
bool isWholeZip(std::FILE* file);

}  // namespace nv
