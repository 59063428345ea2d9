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

// One pass over the text: an optional "-", digits without a leading zero,
// and optionally a comma followed by at least one digit; 15 digits at most,
// and no "-0" (which would come back as "0").
bool readNumber(std::string_view text, double& value, int& decimals) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* const whole = p;
    std::uint64_t digits = 0;
    for (; p != end && isDigit(*p); ++p) digits = digits * 10 + (*p - '0');
    const auto wholeDigits = static_cast<std::size_t>(p - whole);
    if (wholeDigits == 0 || (wholeDigits > 1 && *whole == '0')) return false;
    std::size_t fractionDigits = 0;
    if (p != end) {
        if (*p != ',') return false;
        const char* const fraction = ++p;
        for (; p != end && isDigit(*p); ++p) digits = digits * 10 + (*p - '0');
        fractionDigits = static_cast<std::size_t>(p - fraction);
        if (p != end || fractionDigits == 0) return false;
    }
    // Beyond 15 digits the sum may have wrapped round; such a text is refused
    // here before the sum is used.
    if (wholeDigits + fractionDigits > 15) return false;
    if (negative && digits == 0) return false;

    // At most 15 digits fit a double exactly, and so does 10 to the power of
    // the decimals: the one rounding of the division gives the double nearest
    // to the written number, as reading it as a decimal number would.
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    decimals = static_cast<int>(fractionDigits);
    value = static_cast<double>(digits);
    if (decimals > 0) value /= powersOfTen[decimals];  // a whole number needs no division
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
    // Numbers and dates begin with a digit or a minus.
    if (text.empty() || (!isDigit(text.front()) && text.front() != '-')) return v;
    if (readNumber(text, v.number, v.decimals)) {
        v.kind = CellValue::Kind::Number;
    } else if (readDate(text, v)) {
        v.kind = CellValue::Kind::Date;
    }
    return v;
}

}  // namespace nv
