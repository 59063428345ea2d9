#pragma once
// Record text functions shared by every part of the program.
//
// Records are Windows-1252 bytes: one byte is one character, fields are
// separated by fieldSep and numbered from 1.

#include <string>
#include <string_view>
#include <vector>

#include "base/moMain.h"

namespace nv {

// The n-th field of record (1 = first), without separators and untrimmed;
// the empty text for n < 1 or beyond the last field.
std::string_view getField(std::string_view record, long n);

// Number of fields: separators + 1, and 0 for the empty text.
std::size_t countFields(std::string_view record);

// All fields of record in one pass, field n at index n - 1, as views into the
// record: out holds countFields(record) entries afterwards.
void splitFields(std::string_view record, std::vector<std::string_view>& out);

// Shortens a path (UTF-8) for display to at most width characters: the first
// three characters, " ... ", then the end of the path from a path separator
// ("\" or "/") on. A width of 0 is replaced by 70 in the caller's variable.
// Throws std::invalid_argument for a width from 1 to 7, or a negative width,
// when the path is longer than that width.
std::string shortenPath(std::string_view path, int& width);

// The program's numbered text with that number, in Windows-1252; "<leer>"
// when there is none.
std::string loadResText(long id);

}  // namespace nv
