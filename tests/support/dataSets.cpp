/*
 * Builds fixture text in memory, puts it on disk as a three-file set, and gets facts back out of
 * files. Records are counted in process by nv::RecordReader, while workbooks go to Python scripts
 * run through the shell. Those scripts are found through NV_SOURCE_DIR and judged by their exit
 * status.
 */
#include "support/dataSets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dataset/recordReader.h"
#include "support/tempFolder.h"

namespace nv::test {

std::string lines(const std::vector<std::string>& records) {
    std::string bytes;
    for (const auto& r : records) bytes += r + "\r\n";
    return bytes;
}

std::string widened(std::string record, std::size_t fields) {
    // Fields are one more than their B7 separators: a record with two separators has three fields,
    // and widening it to five appends two. A record already wide enough comes back unchanged.
    std::size_t have = 1;
    for (const char c : record) have += c == '\xB7';
    for (; have < fields; ++have) record += '\xB7';
    return record;
}

std::vector<std::filesystem::path> writeSet(const std::filesystem::path& folder, const std::string& kern,
                                            const std::string& betr, const std::string& diag) {
    std::filesystem::create_directories(folder);
    writeBytes(folder / "kernDat.txt", kern);
    writeBytes(folder / "betrDat.txt", betr);
    writeBytes(folder / "diagDat.txt", diag);
    return {folder / "betrDat.txt", folder / "diagDat.txt", folder / "kernDat.txt"};
}

std::size_t recordsIn(const std::filesystem::path& file) {
    nv::RecordReader reader(file);
    std::size_t records = 0;
    std::string_view record;
    while (reader.next(record)) ++records;
    return records;
}

namespace {
std::filesystem::path supportScript(const char* name) {
    const char* source = std::getenv("NV_SOURCE_DIR");
    // Marks the test failed but does not stop it, so the path falls back to the current folder.
    if (!source) ADD_FAILURE() << "NV_SOURCE_DIR is not set";
    return std::filesystem::path(source ? source : ".") / "tests/support" / name;
}
}  // namespace

bool sameWorkbookApartFromTimestamps(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string command =
        "/usr/bin/python3 '" + supportScript("sameWorkbook.py").string() + "' '" + a.string() + "' '" + b.string() + "'";
    // A script that cannot run also gives a nonzero status, and so counts as a difference.
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> readXlsx(const std::filesystem::path& xlsx) {
    const auto script = supportScript("readXlsx.py");
    // The output goes beside the workbook, whose folder must therefore be writable.
    const auto out = xlsx.parent_path() / (xlsx.filename().string() + ".read.txt");
    const std::string command =
        "/usr/bin/python3 '" + script.string() + "' '" + xlsx.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::string> facts;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) facts.push_back(line);
    std::filesystem::remove(out);
    return facts;
}

}  // namespace nv::test
