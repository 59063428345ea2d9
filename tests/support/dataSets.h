#pragma once
// Small data sets written by hand, and workbooks read back by an independent
// reader.

#include <filesystem>
#include <string>
#include <vector>

namespace nv::test {

// The records as the bytes of a data-set file: each followed by CR LF.
std::string lines(const std::vector<std::string>& records);

// A record (Windows-1252) with empty fields added at its end up to `fields`
// fields, the width its file's records have (kernDat 11, betrDat 192,
// diagDat 246), so that a small fixture shows no finding of its width.
std::string widened(std::string record, std::size_t fields);

// A data set as the three files of folder (created when missing); returns
// their paths in the order the windows pick them: betrDat, diagDat, kernDat.
std::vector<std::filesystem::path> writeSet(const std::filesystem::path& folder, const std::string& kern,
                                            const std::string& betr, const std::string& diag);

// The number of records that the engine's reader takes from a data-set file
// (those before a failure, when it meets one).
std::size_t recordsIn(const std::filesystem::path& file);

// What openpyxl reads from a workbook, through tests/support/readXlsx.py: one
// fact a line (see the script). Fails the test when the script fails.
std::vector<std::string> readXlsx(const std::filesystem::path& xlsx);

// Whether two workbooks hold the same parts byte for byte, apart from the
// times they were made (tests/support/sameWorkbook.py).
bool sameWorkbookApartFromTimestamps(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether written workbooks can be read back: the independent readers are
// Debian's /usr/bin/python3 with openpyxl and LibreOffice, which a Windows test
// run does not have.
#ifdef _WIN32
inline constexpr bool canReadWorkbooksBack = false;
#else
inline constexpr bool canReadWorkbooksBack = true;
#endif

}  // namespace nv::test

// Skips the rest of a test that reads a workbook back where that cannot be done.
#define NV_SKIP_WITHOUT_READERS()         \
    if (nv::test::canReadWorkbooksBack) { \
    } else                                \
        GTEST_SKIP() << "reading back needs python3 with openpyxl and LibreOffice, not there on Windows"
