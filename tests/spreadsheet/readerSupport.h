#pragma once
// Reading written workbooks back with independent readers: openpyxl
// (tests/support/readXlsx.py) and LibreOffice's conversion (readLibreOffice.py). Each
// returns the lines the script prints, one fact a line (UTF-8).

#include <filesystem>
#include <set>
#include <string>

namespace nv::test {

std::set<std::string> readBack(const std::filesystem::path& xlsx);
std::set<std::string> readByLibreOffice(const std::filesystem::path& xlsx);
std::string joined(const std::set<std::string>& lines);

}  // namespace nv::test
