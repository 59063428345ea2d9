#pragma once
// The check's findings as the tests compare them: one line a finding,
// "file:line<TAB>client<TAB>episode<TAB>text" (UTF-8; the fixtures' ids are ASCII).

#include <string>
#include <vector>

#include "check/dataCheck.h"

namespace nv::test {

inline std::vector<std::string> described(const CheckOutcome& outcome) {
    std::vector<std::string> lines;
    for (const Finding& f : outcome.findings)
        lines.push_back(std::string(roleName(f.file)) + ":" + std::to_string(f.line) + "\t" + f.client + "\t" +
                        f.episode + "\t" + f.text);
    return lines;
}

// The same without the findings of records whose number of fields differs
// from their file's, for fixtures whose records are short on purpose.
inline std::vector<std::string> describedApartFromWidths(const CheckOutcome& outcome) {
    std::vector<std::string> lines;
    for (std::string& line : described(outcome))
        if (line.find("-Zeile hat ") == std::string::npos) lines.push_back(std::move(line));
    return lines;
}

}  // namespace nv::test
