#pragma once
// Names of the program's outputs that are numbered per day, such as
// "mergedDB-15122026_3": the next number follows the highest one already in
// the folder, and numbering starts at 1 every day.

#include <chrono>
#include <filesystem>
#include <string>

namespace nv {

// Day, month and year as eight digits, "ddmmyyyy".
std::string dateStamp(std::chrono::year_month_day date);

// prefix followed by one more than the highest number found in folder among
// the entries (folders and files alike) whose names begin with prefix,
// ignoring letter case. An entry's number is read from the text after the
// first "_" of its name: leading blanks skipped, an optional sign, digits and
// a fraction rounded half to even; 0 when no number stands there or when it
// has more than nine digits before its fraction. Hidden entries (names
// beginning with ".") are not counted.
std::string nextNumberedName(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace nv
