#pragma once
// Checks whose form differs between systems, and skipping what a system cannot show.

#include <gtest/gtest.h>

#include <filesystem>

namespace nv::test {

// Whether only the file's or folder's owner may use it: mode 0600 for a file,
// 0700 for a folder on POSIX systems. On Windows its access list, read back:
// it grants the current user full access and no other account anything but
// the system itself. Wine keeps no access lists: it turns the one given at
// creation into the Unix mode and reads back the owner's and everyone's
// bits, with the system beside the owner; so a file that others may read
// shows there as an entry for everyone.
testing::AssertionResult isOwnerOnly(const std::filesystem::path& p);

// Whether written workbooks can be read back: that needs Debian's
// /usr/bin/python3 with openpyxl, which a Windows test run does not have.
#ifdef _WIN32
inline constexpr bool canReadWorkbooksBack = false;
#else
inline constexpr bool canReadWorkbooksBack = true;
#endif

}  // namespace nv::test

// Skips the rest of a test that reads a workbook back where that cannot be done.
#define NV_SKIP_WITHOUT_OPENPYXL()                 \
    if (nv::test::canReadWorkbooksBack) {          \
    } else                                         \
        GTEST_SKIP() << "reading back needs /usr/bin/python3 with openpyxl, not there on Windows"
