/*
 * Decides whether a cell's text can be stored as a number or a date without changing how it reads.
 * classifyGeneral tries readNumber first, then readDate, and falls back to text. No text passes
 * both, since a date needs two dots and a number allows none.
 */
#include "spreadsheet/cellValue.h"

#include <cstdint>
#include <chrono>

#include "base/text.h"

namespace nv {
namespace {

// False for empty text, which is how readNumber turns down ",5" and "3,".
bool allDigits(std::string_view s) {
    for (char c : s)
        if (!isDigit(c)) return false;
    return !s.empty();
}

// Needs digits only, checked by the caller; the longest input is a four-digit year, so int cannot
// overflow.
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

bool readNumber(std::string_view text, double& value, int& decimals) {
    std::string_view rest = text;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    const std::size_t comma = rest.find(',');
    const std::string_view whole = rest.substr(0, comma);
    const std::string_view fraction = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!allDigits(whole)) return false;
    // "007" would come back as "7"; "0" and "0,5" pass.
    if (whole.size() > 1 && whole.front() == '0') return false;
    if (comma != std::string_view::npos && !allDigits(fraction)) return false;
    if (whole.size() + fraction.size() > 15) return false;
    if (negative && whole.find_first_not_of('0') == std::string_view::npos &&
        fraction.find_first_not_of('0') == std::string_view::npos)
        return false;  // "-0" would come back as "0"

    // At most 15 digits fit a double exactly, and so does 10 to the power of
    // the decimals: the one rounding of the division gives the double nearest
    // to the written number, as reading it as a decimal number would.
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::int64_t digits = 0;
    for (char c : whole) digits = digits * 10 + (c - '0');
    for (char c : fraction) digits = digits * 10 + (c - '0');
    decimals = static_cast<int>(fraction.size());
    // "3,50" gives digits 350 and decimals 2, so 350 / 100 = 3.5.
    value = static_cast<double>(digits) / powersOfTen[decimals];
    if (negative) value = -value;
    return true;
}

bool readDate(std::string_view text, CellValue& v) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
    const auto dd = text.substr(0, 2), mm = text.substr(3, 2), yyyy = text.substr(6, 4);
    if (!allDigits(dd) || !allDigits(mm) || !allDigits(yyyy)) return false;
    v.day = digitsValue(dd);
    v.month = digitsValue(mm);
    v.year = digitsValue(yyyy);
    const std::chrono::year_month_day date{std::chrono::year{v.year}, std::chrono::month{static_cast<unsigned>(v.month)},
                                           std::chrono::day{static_cast<unsigned>(v.day)}};
    // ok() turns down days the month lacks, such as 31.02.2024. The parts are already in v by
    // then, so they count only when kind is Date.
    return date.ok() && v.year >= 1900;
}

}  // namespace

CellValue classifyGeneral(std::string_view text) {
    CellValue v;
    if (text.empty()) return v;
    if (readNumber(text, v.number, v.decimals)) {
        v.kind = CellValue::Kind::Number;
    } else if (readDate(text, v)) {
        v.kind = CellValue::Kind::Date;
    }
    return v;
}

}  // namespace nv
