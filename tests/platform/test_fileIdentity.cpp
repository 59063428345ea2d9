#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platformFiles.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::fileIdentity;

// Two paths of one file have one identity; two files of the same bytes do not.
TEST(FileIdentity, TellsOneFileByAnyPathFromAnotherOfTheSameBytes) {
    const nv::test::TempFolder dir;
    nv::test::writeBytes(dir / "kernDat.txt", "1\xB7" "2\r\n");
    nv::test::writeBytes(dir / "copy.txt", "1\xB7" "2\r\n");
    fs::create_directory(dir / "sub");
    fs::create_hard_link(dir / "kernDat.txt", dir / "sub" / "linked.txt");
    const auto file = fileIdentity(dir / "kernDat.txt");
    ASSERT_TRUE(file);

    struct Case {
        const char* name;
        fs::path path;
        bool same;
    };
    const Case cases[] = {
        {"a hard link in another folder", dir / "sub" / "linked.txt", true},
        {"through \".\" and \"..\"", dir / "sub" / ".." / "." / "kernDat.txt", true},
        {"relative to the working folder", "kernDat.txt", true},
#ifdef _WIN32
        {"in other letter case", dir / "KERNDAT.TXT", true},
#endif
        {"a copy of the same bytes", dir / "copy.txt", false},
        {"the folder it lies in", dir.path(), false},
    };
    // The working folder is the data set's, so that a relative path names its file on
    // every system (on Windows the temporary folder may lie on another drive).
    struct WorkingFolder {
        fs::path before = fs::current_path();
        ~WorkingFolder() { fs::current_path(before); }  // also when a case fails, before the folder goes
    } working;
    fs::current_path(dir.path());
    for (const Case& c : cases) {
        const auto other = fileIdentity(c.path);
        ASSERT_TRUE(other) << c.name;
        EXPECT_EQ(*other == *file, c.same) << c.name;
    }
#ifndef _WIN32
    fs::create_symlink(dir / "kernDat.txt", dir / "link.txt");
    EXPECT_EQ(fileIdentity(dir / "link.txt"), file) << "a symbolic link is followed";
#endif
    EXPECT_FALSE(fileIdentity(dir / "missing.txt"));
}

}  // namespace
