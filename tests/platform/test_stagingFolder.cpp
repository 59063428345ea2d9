#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <iostream>
#include <map>
#include <memory>

#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "support/platformChecks.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::StagingFolder;
using nv::test::TempFolder;
using testing::UnorderedElementsAreArray;

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
    return found;
}

std::string onlyHidden(const fs::path& folder) {
    for (const auto& name : names(folder))
        if (name.starts_with(".")) return name;
    return {};
}

void writeInto(StagingFolder& staging, const char* name, const std::string& bytes) {
    std::FILE* f = staging.createFile(name);
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    EXPECT_EQ(nv::flushToDisk(f), 0);
    std::fclose(f);
}

TEST(StagingFolder, IsPrivateHiddenAndGoesUnlessPublished) {
    TempFolder dir;
    {
        StagingFolder staging(dir.path(), "mergedDB-05032026");
        ASSERT_EQ(staging.error(), 0);
        const std::string name = onlyHidden(dir.path());
        EXPECT_THAT(name, testing::MatchesRegex("\\.mergedDB-05032026-\\w\\w\\w\\w\\w\\w\\.partial"));
        EXPECT_TRUE(nv::test::isOwnerOnly(dir / name));
        writeInto(staging, "kernDat.txt", "1");
        EXPECT_TRUE(nv::test::isOwnerOnly(dir / name / "kernDat.txt"));
        EXPECT_EQ(staging.createFile("kernDat.txt"), nullptr) << "files are created new only";
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(StagingFolder, NeverCreatesThroughALinkPlantedInIt) {
    TempFolder dir;
    nv::test::writeBytes(dir / "victim.txt", "keep");
    fs::create_directory(dir / "out");
    StagingFolder staging(dir / "out", "export-05032026");
    std::error_code linked;
    fs::create_symlink(dir / "victim.txt", dir / "out" / onlyHidden(dir / "out") / "export.xlsx", linked);
#ifdef _WIN32
    if (linked) GTEST_SKIP() << "no symbolic link can be made here: " << linked.message();
#endif
    ASSERT_FALSE(linked) << linked.message();
    EXPECT_EQ(staging.createFile("export.xlsx"), nullptr);
    EXPECT_EQ(nv::test::readBytes(dir / "victim.txt"), "keep");
}

TEST(StagingFolder, PublishesWithoutReplacingAndNumbersOn) {
    TempFolder dir;
    fs::create_directory(dir / "mergedDB-05032026_1");
    nv::test::writeBytes(dir / "export-05032026_1.xlsx", "someone else's");
    {
        StagingFolder staging(dir.path(), "mergedDB-05032026");
        writeInto(staging, "kernDat.txt", "merged");
        EXPECT_EQ(staging.publishAs("mergedDB-05032026_1"), EEXIST);
        const auto published = nv::publishUnderNextNumber(dir.path(), "mergedDB-05032026_", "", [&](const std::string& n) {
            return staging.publishAs(n);
        });
        EXPECT_EQ(published.name, "mergedDB-05032026_2");
    }
    {
        StagingFolder staging(dir.path(), "export-05032026");
        writeInto(staging, "export.xlsx", "workbook");
        EXPECT_EQ(staging.publishFileAs("export.xlsx", "export-05032026_1.xlsx"), EEXIST);
        EXPECT_EQ(staging.publishFileAs("export.xlsx", "export-05032026_2.xlsx"), 0);
    }
    EXPECT_THAT(names(dir.path()), UnorderedElementsAreArray({"mergedDB-05032026_1", "mergedDB-05032026_2",
                                                              "export-05032026_1.xlsx", "export-05032026_2.xlsx"}));
    EXPECT_EQ(nv::test::readBytes(dir / "mergedDB-05032026_2" / "kernDat.txt"), "merged");
    EXPECT_EQ(nv::test::readBytes(dir / "export-05032026_2.xlsx"), "workbook");
    EXPECT_EQ(nv::test::readBytes(dir / "export-05032026_1.xlsx"), "someone else's");
}

TEST(StagingFolder, PublishingRefusesWhenItsNameWasSwapped) {
    TempFolder dir;
    fs::create_directory(dir / "elsewhere");
    StagingFolder staging(dir.path(), "mergedDB-05032026");
    const std::string name = onlyHidden(dir.path());
#ifdef _WIN32
    // A live staging folder is held open without sharing its removal: its name
    // cannot be taken from it, so publishing goes to the folder itself.
    std::error_code moved;
    fs::rename(dir / name, dir / "moved", moved);
    EXPECT_TRUE(moved);
    EXPECT_EQ(staging.publishAs("mergedDB-05032026_1"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "mergedDB-05032026_1"));
#else
    fs::rename(dir / name, dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / name);
    EXPECT_EQ(staging.publishAs("mergedDB-05032026_1"), ESTALE);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mergedDB-05032026_1")));
#endif
}

// Only folders of this user that no live run holds go; links, other names and
// live runs' folders stay.
TEST(StagingFolder, StaleOnesAreRemovedLiveOnesKept) {
    TempFolder dir;
    auto live = std::make_unique<StagingFolder>(dir.path(), "export-05032026");
    const std::string liveName = onlyHidden(dir.path());
    fs::create_directories(dir / ".mergedDB-05032026-abcdef.partial" / "sub");
    nv::test::writeBytes(dir / ".mergedDB-05032026-abcdef.partial" / "sub" / "kernDat.txt", "x");
    fs::create_directory(dir / ".export-05032026-ghijkl.partial");
    fs::create_directory(dir / "target");
    nv::test::writeBytes(dir / "target" / "keep.txt", "keep");
    fs::create_directory(dir / ".other-05032026-abcdef.partial");
    fs::create_directory(dir / ".mergedDB-05032026-abcdef");
    std::vector<std::string> kept = {liveName, "target", ".other-05032026-abcdef.partial", ".mergedDB-05032026-abcdef"};
    std::error_code linked;
    fs::create_directory_symlink(dir / "target", dir / ".export-05032026-link00.partial", linked);
#ifdef _WIN32
    if (linked) std::cout << "no symbolic link can be made here (" << linked.message() << "): that row is left out\n";
#else
    ASSERT_FALSE(linked) << linked.message();
#endif
    if (!linked) kept.push_back(".export-05032026-link00.partial");
#ifndef _WIN32
    if (::geteuid() == 0) {  // another user's folder; only the superuser can make one here
        fs::create_directory(dir / ".export-05032026-nobody.partial");
        ASSERT_EQ(::chown((dir / ".export-05032026-nobody.partial").c_str(), 65534, 65534), 0);
        kept.push_back(".export-05032026-nobody.partial");
    }
#endif

    StagingFolder::removeStale(dir.path(), {"mergedDB-", "export-"});
    EXPECT_THAT(names(dir.path()), UnorderedElementsAreArray(kept));
    EXPECT_EQ(nv::test::readBytes(dir / "target" / "keep.txt"), "keep");
    live.reset();
    EXPECT_FALSE(fs::exists(dir / liveName));
}

TEST(PlatformFiles, MayCreateOnlyInAnExistingFolder) {
    TempFolder dir;
    nv::test::writeBytes(dir / "file.txt", "x");
    EXPECT_TRUE(nv::mayCreateIn(dir.path()));
    EXPECT_FALSE(nv::mayCreateIn(dir / "missing"));
    EXPECT_FALSE(nv::mayCreateIn(dir / "file.txt"));
}

}  // namespace
