/*
 * Hands a written workbook to outside readers and gives back the facts they report as sets, so two
 * readings compare equal whatever the order of their lines, and a repeated line counts once. The
 * LibreOffice reading runs a Python script through the shell, which writes to a text file beside
 * the workbook that is then read line by line.
 */
#include "readerSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/dataSets.h"

namespace nv::test {

namespace {

// The lines a reading script prints about a workbook (UTF-8).
std::set<std::string> runReader(const char* script, const std::filesystem::path& xlsx, const std::string& extra = {}) {
    const char* source = std::getenv("NV_SOURCE_DIR");
    // ADD_FAILURE marks the test as failed but does not return, so the path below falls back to
    // the current folder.
    if (!source) ADD_FAILURE() << "NV_SOURCE_DIR is not set";
    const auto path = std::filesystem::path(source ? source : ".") / "tests/spreadsheet" / script;
    const auto out = xlsx.parent_path() / (std::string(script) + ".txt");
    const std::string command =
        "/usr/bin/python3 '" + path.string() + "' '" + xlsx.string() + "'" + extra + " > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::set<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

}  // namespace

std::set<std::string> readBack(const std::filesystem::path& xlsx) {
    const auto facts = readXlsx(xlsx);
    return {facts.begin(), facts.end()};
}

std::set<std::string> readByLibreOffice(const std::filesystem::path& xlsx) {
    const auto scratch = xlsx.parent_path() / "libreoffice";
    std::filesystem::create_directories(scratch);
    // The extra argument brings its own leading space, because runReader appends it directly
    // behind the workbook's closing quote.
    return runReader("readLibreOffice.py", xlsx, " '" + scratch.string() + "'");
}

std::string joined(const std::set<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

}  // namespace nv::test
