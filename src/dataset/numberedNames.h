#pragma once
// Names of the program's outputs that are numbered per day, such as
// "mergedDB-15122026_3": the next number follows the highest one already in
// the folder, and numbering starts at 1 every day. A number has at most nine
// digits: once the highest would need more, the smallest free one is taken.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace nv {

// Day, month and year as eight digits, "ddmmyyyy".
std::string dateStamp(std::chrono::year_month_day date);

// The largest running number: nine digits.
inline constexpr std::int64_t largestNumber = 999999999;

// The next number of the day in folder: one more than the highest number found
// among the entries (folders and files alike) whose names begin with prefix,
// ignoring letter case. An entry's number is read from the text after the
// first "_" of its name: leading blanks skipped, an optional sign, digits and
// a fraction rounded half to even; 0 when no number stands there or when it
// has more than nine digits before its fraction. Hidden entries (names
// beginning with ".") are not counted. When one more than the highest would
// exceed largestNumber (someone put such a name there), the smallest number
// from 1 on that no entry has is taken instead, so that the day's numbering
// never runs out. The numbers in `taken` count as had by entries as well.
// 0 when every number is had.
std::int64_t nextNumber(const std::filesystem::path& folder, const std::string& prefix,
                        const std::set<std::int64_t>& taken = {});

// prefix followed by nextNumber.
std::string nextNumberedName(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace nv
