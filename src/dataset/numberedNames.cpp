#include "dataset/numberedNames.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace nv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The most digits a running number may have: more are no running number of
// ours (a day never reaches a thousand million results) but, say, a copy's
// name, which must not push the numbering to its end.
constexpr std::size_t maxNumberDigits = 9;

// Rounds a decimal number given by its integer digits (at most
// maxNumberDigits) and fraction digits to the nearest integer, halves to the
// even neighbour.
std::int64_t roundHalfToEven(std::string_view integerDigits, std::string_view fractionDigits) {
    std::int64_t value = 0;
    if (!integerDigits.empty()) std::from_chars(integerDigits.data(), integerDigits.data() + integerDigits.size(), value);
    if (fractionDigits.empty() || fractionDigits.front() < '5') return value;
    const bool exactHalf = fractionDigits.front() == '5' &&
                           std::all_of(fractionDigits.begin() + 1, fractionDigits.end(), [](char c) { return c == '0'; });
    return !exactHalf || value % 2 != 0 ? value + 1 : value;
}

// The number with which text begins: leading blanks skipped, then an
// optional sign, digits and a fraction; 0 when it begins with no number or
// with more than maxNumberDigits digits before the fraction.
std::int64_t leadingNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digitRun = [&text] {
        const auto end = std::find_if_not(text.begin(), text.end(), isDigit);
        const std::string_view run = text.substr(0, static_cast<std::size_t>(end - text.begin()));
        text.remove_prefix(run.size());
        return run;
    };
    const std::string_view integerDigits = digitRun();
    if (integerDigits.size() > maxNumberDigits) return 0;
    std::string_view fractionDigits;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        fractionDigits = digitRun();
    }
    const std::int64_t magnitude = roundHalfToEven(integerDigits, fractionDigits);
    return negative ? -magnitude : magnitude;
}

bool startsWithIgnoringCase(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(prefix[i])) return false;
    }
    return true;
}

}  // namespace

std::string dateStamp(std::chrono::year_month_day date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u%02u%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return text;
}

std::int64_t nextNumber(const std::filesystem::path& folder, const std::string& prefix,
                        const std::set<std::int64_t>& taken) {
    std::vector<std::int64_t> had(taken.begin(), taken.end());
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto u8 = it->path().filename().u8string();
        const std::string_view name(reinterpret_cast<const char*>(u8.data()), u8.size());
        if (name.empty() || name.front() == '.' || !startsWithIgnoringCase(name, prefix)) continue;
        const std::string_view suffix = name.substr(name.find('_') + 1);
        had.push_back(leadingNumber(suffix));
    }
    const std::int64_t highest = had.empty() ? 0 : *std::max_element(had.begin(), had.end());
    if (highest < largestNumber) return std::max<std::int64_t>(highest, 0) + 1;
    // The smallest gap from 1 on.
    std::sort(had.begin(), had.end());
    std::int64_t candidate = 1;
    for (const std::int64_t n : had) {
        if (n > candidate) break;
        if (n == candidate) ++candidate;
    }
    return candidate <= largestNumber ? candidate : 0;
}

std::string nextNumberedName(const std::filesystem::path& folder, const std::string& prefix) {
    return prefix + std::to_string(nextNumber(folder, prefix));
}

}  // namespace nv
