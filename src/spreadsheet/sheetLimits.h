#pragma once
// What one sheet of a written workbook holds, and the words for a line of a
// file whose cells would go beyond it.

#include <cstddef>
#include <string>

namespace nv {

inline constexpr int sheetRows = 1048576;
inline constexpr int sheetColumns = 16384;
inline constexpr std::size_t cellCharacters = 32767;  // one byte is one character here

// The reason for refusing a line of a file that would fill sheet row
// sheetRow, beyond the sheet's last.
std::string lineBeyondLastRow(long long sheetRow);
// The reason for refusing a line of lineFields fields whose field number
// field would fill column column, beyond the sheet's last.
std::string fieldBeyondLastColumn(std::size_t lineFields, std::size_t field, std::size_t column);

}  // namespace nv
