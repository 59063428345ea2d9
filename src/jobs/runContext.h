#pragma once
// What a merge or an export needs to know about the running program that only
// the desktop can tell: the program's folder, the user's documents folder and
// today's date. The windows and the command line fill it in; tests fix it.

#include <chrono>
#include <filesystem>

namespace nv {

struct RunContext {
    std::filesystem::path programFolder;
    std::filesystem::path documentsFolder;  // empty when the system names none
    std::chrono::year_month_day today;
};

}  // namespace nv
