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

}  // namespace nv::test
