#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <regex>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>

#include "platform/platformFiles.h"
#include "dataset/publishNumbered.h"
#include "support/childProcess.h"
#include "support/platformChecks.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::StagingFolder;
using nv::test::TempFolder;
using testing::UnorderedElementsAreArray;

// The name pattern of a staging folder of stem.
std::string stagingPattern(const std::string& stem) {
    return "\\." + stem + "-[a-zA-Z0-9]{" + std::to_string(StagingFolder::tokenLength) + "}\\.partial";
}

// The token in a staging folder's name.
std::string tokenOf(const std::string& name) {
    const std::size_t end = name.size() - std::string(".partial").size();
    return name.substr(end - StagingFolder::tokenLength, StagingFolder::tokenLength);
}

const std::string marker(StagingFolder::stagingMarker);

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
        // std::regex, since GoogleTest's own expressions on Windows know no character classes.
        EXPECT_TRUE(std::regex_match(name, std::regex(stagingPattern("mergedDB-05032026")))) << name;
        EXPECT_TRUE(nv::test::isOwnerOnly(dir / name));
        // The marker is there from the start and holds the name's token.
        EXPECT_EQ(nv::test::readBytes(dir / name / marker), tokenOf(name));
        EXPECT_TRUE(nv::test::isOwnerOnly(dir / name / marker));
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
    EXPECT_EQ(names(dir / "mergedDB-05032026_2"), std::vector<std::string>{"kernDat.txt"}) << "a result carries no marker";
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

#ifndef _WIN32
// The hidden entry of folder that is not among known.
std::string newHidden(const fs::path& folder, const std::vector<std::string>& known) {
    for (const auto& name : names(folder))
        if (name.starts_with(".") && std::find(known.begin(), known.end(), name) == known.end()) return name;
    return {};
}

// A run that ended without tidying up (killed, or the machine went down):
// its staging folder stays, with what it had written and its marker, and no
// run holds it any more. Returns its name.
std::string crashedRun(const fs::path& parent, const char* stem, const std::vector<std::string>& known) {
    const nv::test::ChildRun child = nv::test::inChild(nv::test::Confine::None, [&] {
        auto* staging = new StagingFolder(parent, stem);  // never destroyed: the run ends here
        writeInto(*staging, "kernDat.txt", "half a data set");
        return std::string("crashed");
    });
    EXPECT_TRUE(child.ran && !child.skipped);
    return newHidden(parent, known);
}
#endif

// Only folders that the program made for a run that has ended go: this user's,
// named with a token that the marker inside holds. A live run's folder, a
// result renamed to such a name, a folder without the marker or with another
// token, links, other names and other users' folders stay.
TEST(StagingFolder, OnlyMarkedFoldersOfEndedRunsAreRemoved) {
    TempFolder dir;
    auto live = std::make_unique<StagingFolder>(dir.path(), "export-05032026");
    const std::string liveName = onlyHidden(dir.path());
    std::vector<std::string> kept = {liveName};
#ifndef _WIN32
    // Two crashed runs: one as it was left, one whose marker is gone.
    const std::string crashed = crashedRun(dir.path(), "mergedDB-05032026", kept);
    ASSERT_FALSE(crashed.empty());
    EXPECT_EQ(nv::test::readBytes(dir / crashed / marker), tokenOf(crashed));
    const std::string unmarked = crashedRun(dir.path(), "export-05032026", {liveName, crashed});
    ASSERT_FALSE(unmarked.empty());
    fs::remove(dir / unmarked / marker);
    kept.push_back(unmarked);
#endif

    // Made by hand as a run makes it, its marker holding its name's token: it goes.
    const std::string handMade = ".mergedDB-05032026-" + std::string(StagingFolder::tokenLength, 'e') + ".partial";
    fs::create_directory(dir / handMade);
    nv::test::writeBytes(dir / handMade / marker, std::string(StagingFolder::tokenLength, 'e'));
    nv::test::writeBytes(dir / handMade / "kernDat.txt", "half");
    // Left by runs that ended before their marker was written: nothing in
    // them, or an empty marker alone. They go; nothing is lost with them.
    for (const char token : {'f', 'g'})
        fs::create_directory(dir / (".export-05032026-" + std::string(StagingFolder::tokenLength, token) + ".partial"));
    nv::test::writeBytes(dir / (".export-05032026-" + std::string(StagingFolder::tokenLength, 'g') + ".partial") / marker, "");

    const std::string token(StagingFolder::tokenLength, 'a');
    // A result of the user's, renamed to a staging name by someone: no marker.
    const std::string renamed = ".mergedDB-05032026-" + token + ".partial";
    fs::create_directory(dir / renamed);
    nv::test::writeBytes(dir / renamed / "kernDat.txt", "a whole result");
    kept.push_back(renamed);
    // A marker whose token is not the name's.
    const std::string otherToken = ".export-05032026-" + std::string(StagingFolder::tokenLength, 'b') + ".partial";
    fs::create_directory(dir / otherToken);
    nv::test::writeBytes(dir / otherToken / marker, token);
    kept.push_back(otherToken);
    // A staging-like name with a token too short to be one of ours.
    fs::create_directory(dir / ".mergedDB-05032026-abcdef.partial");
    nv::test::writeBytes(dir / ".mergedDB-05032026-abcdef.partial" / marker, "abcdef");
    kept.push_back(".mergedDB-05032026-abcdef.partial");
    // Other names.
    fs::create_directory(dir / "target");
    nv::test::writeBytes(dir / "target" / "keep.txt", "keep");
    nv::test::writeBytes(dir / "target" / marker, std::string(StagingFolder::tokenLength, 'c'));
    fs::create_directory(dir / (".other-05032026-" + token + ".partial"));
    fs::create_directory(dir / (".mergedDB-05032026-" + token));
    kept.insert(kept.end(), {"target", ".other-05032026-" + token + ".partial", ".mergedDB-05032026-" + token});
    std::error_code linked;
    const std::string link = ".export-05032026-" + std::string(StagingFolder::tokenLength, 'c') + ".partial";
    fs::create_directory_symlink(dir / "target", dir / link, linked);
#ifdef _WIN32
    if (linked) std::cout << "no symbolic link can be made here (" << linked.message() << "): that row is left out\n";
#else
    ASSERT_FALSE(linked) << linked.message();
#endif
    if (!linked) kept.push_back(link);
#ifndef _WIN32
    if (::geteuid() == 0) {  // another user's folder, marked as ours; only the superuser can make one here
        const std::string nobodys = ".export-05032026-" + std::string(StagingFolder::tokenLength, 'd') + ".partial";
        fs::create_directory(dir / nobodys);
        nv::test::writeBytes(dir / nobodys / marker, std::string(StagingFolder::tokenLength, 'd'));
        ASSERT_EQ(::chown((dir / nobodys).c_str(), 65534, 65534), 0);
        kept.push_back(nobodys);
    }
#endif

    StagingFolder::removeStale(dir.path(), {"mergedDB-", "export-"});
    EXPECT_THAT(names(dir.path()), UnorderedElementsAreArray(kept));
    EXPECT_EQ(nv::test::readBytes(dir / renamed / "kernDat.txt"), "a whole result");
    EXPECT_EQ(nv::test::readBytes(dir / "target" / "keep.txt"), "keep");
    live.reset();
    EXPECT_FALSE(fs::exists(dir / liveName));
}

// A publish that finds its name taken by something the folder's listing does
// not show tries the next number, never the same name again.
TEST(StagingFolder, NumbersOnPastANameTakenOutOfSight) {
    TempFolder dir;
    std::vector<std::string> tried;
    const auto published = nv::publishUnderNextNumber(dir.path(), "export-05032026_", ".xlsx", [&](const std::string& n) {
        tried.push_back(n);
        return tried.size() < 3 ? EEXIST : 0;
    });
    EXPECT_EQ(published.name, "export-05032026_3.xlsx");
    EXPECT_EQ(tried, (std::vector<std::string>{"export-05032026_1.xlsx", "export-05032026_2.xlsx",
                                                "export-05032026_3.xlsx"}));
}

// A staged result is named by the number it would take when it is made, takes
// the next free one when that was taken meanwhile, and under an exact name
// never falls back to a number.
TEST(StagedResult, PublishesItsFolderOrItsFileUnderTheNumberFreeThenOrItsExactName) {
    TempFolder dir;
    nv::StagedResult folder(dir.path(), "mergedDB-05032026", "", {}, {"mergedDB-", "export-"});
    nv::StagedResult file(dir.path(), "export-05032026", ".xlsx", {}, {"mergedDB-", "export-"});
    nv::StagedResult exact(dir.path(), "mergedDB-05032026", "", "quartal", {"mergedDB-", "export-"});
    ASSERT_EQ(folder.error(), 0);
    EXPECT_EQ(folder.planned(), dir / "mergedDB-05032026_1");
    EXPECT_EQ(file.planned(), dir / "export-05032026_1.xlsx");
    EXPECT_EQ(exact.planned(), dir / "quartal");
    writeInto(folder.staging(), "kernDat.txt", "merged");
    writeInto(file.staging(), "export.xlsx", "workbook");
    fs::create_directory(dir / "mergedDB-05032026_1");
    fs::create_directory(dir / "quartal");

    const nv::PublishedName published = folder.publish();
    EXPECT_EQ(published.name, "mergedDB-05032026_2");
    EXPECT_EQ(nv::test::readBytes(folder.pathOf(published.name) / "kernDat.txt"), "merged");
    const nv::PublishedName workbook = file.publish("export.xlsx");
    EXPECT_EQ(workbook.name, "export-05032026_1.xlsx");
    EXPECT_EQ(nv::test::readBytes(file.pathOf(workbook.name)), "workbook");
    const nv::PublishedName refused = exact.publish();
    EXPECT_EQ(refused.error, EEXIST);
    EXPECT_EQ(refused.name, "");
    EXPECT_TRUE(fs::is_empty(dir / "quartal"));
}

TEST(PlatformFiles, MayCreateOnlyInAnExistingFolder) {
    TempFolder dir;
    nv::test::writeBytes(dir / "file.txt", "x");
    EXPECT_TRUE(nv::mayCreateIn(dir.path()));
    EXPECT_FALSE(nv::mayCreateIn(dir / "missing"));
    EXPECT_FALSE(nv::mayCreateIn(dir / "file.txt"));
}

TEST(PlatformFiles, InstallationFoldersAreNamedBinOrSbin) {
    const std::pair<fs::path, bool> cases[] = {
        {"/usr/bin", true},          {"/usr/local/sbin", true}, {"/opt/werkzeug/bin/", true},
        {"/home/maria/Programme", false}, {"/home/maria/binaries", false}, {"/usr/bin/tools", false},
#ifdef _WIN32
        {"C:\\Program Files\\Norvakel_mergeTool", true}, {"c:/program files/Norvakel_mergeTool/", true},
        {"C:\\Program Files (x86)\\Norvakel_mergeTool", true}, {"C:\\Programme-Kopie\\Norvakel_mergeTool", false},
#endif
    };
    for (const auto& [folder, installed] : cases) EXPECT_EQ(nv::isInstallationFolder(folder), installed) << folder;
}

TEST(PlatformFiles, NoFolderIsNoOnesOwn) {
    TempFolder dir;
    nv::test::writeBytes(dir / "file.txt", "x");
    for (const fs::path& p : {dir / "missing", dir / "file.txt"}) {
        EXPECT_FALSE(nv::isUsersOwnFolder(p)) << p;
        EXPECT_FALSE(nv::isPrivateFolder(p)) << p;
    }
}

#ifndef _WIN32

// Modes as the system reports them, in octal: "700".
std::string modeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// What the program makes is owner-only whatever the file-creation mask: none
// of its rights taken away (0777), none added (000). Run as a user whom file
// rights bind, so that a folder without rights would show.
TEST(PlatformFiles, MadeFilesAndFoldersAreOwnerOnlyWhateverTheMask) {
    for (const mode_t mask : {mode_t{0777}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        TempFolder dir;
        nv::test::handToUnprivileged(dir.path());
        const nv::test::ChildRun child = nv::test::inChild(nv::test::Confine::Unprivileged, [&] {
            ::umask(mask);
            std::string told;
            told += "folder " + std::to_string(nv::createPrivateFolder(dir / "made")) + " ";
            for (std::FILE* f : {nv::createPrivateFile(dir / "made.txt"), nv::openPrivateForAppend(dir / "append.txt")})
                told += f && std::fclose(f) == 0 ? "file " : "no file ";
            {
                StagingFolder staging(dir.path(), "mergedDB-05032026");
                told += "staging " + std::to_string(staging.error()) + " ";
                const std::string name = onlyHidden(dir.path());
                told += modeOf(dir / name) + " " + modeOf(dir / name / marker) + " ";
                std::FILE* f = staging.createFile("kernDat.txt");
                told += f && std::fclose(f) == 0 ? "file " : "no file ";
                told += "published " + std::to_string(staging.publishAs("mergedDB-05032026_1"));
            }
            return told;
        });
        ASSERT_TRUE(child.ran);
        if (child.skipped) GTEST_SKIP() << "rights could not be dropped";
        EXPECT_EQ(child.reply, "folder 0 file file staging 0 700 600 file published 0");
        EXPECT_EQ(modeOf(dir / "made"), "700");
        EXPECT_EQ(modeOf(dir / "made.txt"), "600");
        EXPECT_EQ(modeOf(dir / "append.txt"), "600");
        EXPECT_EQ(modeOf(dir / "mergedDB-05032026_1"), "700");
        EXPECT_EQ(modeOf(dir / "mergedDB-05032026_1" / "kernDat.txt"), "600");
        EXPECT_EQ(names(dir / "mergedDB-05032026_1"), std::vector<std::string>{"kernDat.txt"});
        EXPECT_THAT(names(dir.path()), UnorderedElementsAreArray({"made", "made.txt", "append.txt", "mergedDB-05032026_1"}));
    }
}

// A group that holds no account but root: no member named and nobody's
// primary group. -1 when the system has none.
gid_t groupOfRootAlone() {
    ::setgrent();
    gid_t found = static_cast<gid_t>(-1);
    while (const group* g = ::getgrent()) {
        if (g->gr_mem && *g->gr_mem) continue;
        bool primary = false;
        ::setpwent();
        while (const passwd* p = ::getpwent()) primary = primary || (p->pw_gid == g->gr_gid && p->pw_uid != 0);
        ::endpwent();
        if (!primary) {
            found = g->gr_gid;
            break;
        }
    }
    ::endgrent();
    return found;
}

// An access list in the form the file system stores it: version 2, then
// (tag, rights, id) for each entry.
std::string accessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, rights, id] : entries) {
        put(tag, 2);
        put(rights, 2);
        put(id, 4);
    }
    return bytes;
}

// Which folders are the user's own: judged for root (the test's user, where
// it is root) and for nobody, with nobody's group holding other accounts.
TEST(PlatformFiles, AFolderIsTheUsersOwnWhenNoOtherAccountMayChangeItsEntries) {
    if (::geteuid() != 0) GTEST_SKIP() << "other owners and groups can only be set up by the superuser";
    const passwd* nobody = ::getpwuid(nv::test::unprivileged);
    ASSERT_NE(nobody, nullptr);
    const gid_t nobodysGroup = nobody->pw_gid;  // Debian: nogroup, also the primary group of other system accounts
    const gid_t rootAlone = groupOfRootAlone();
    constexpr std::uint32_t userEntry = 0x01, namedUser = 0x02, groupEntry = 0x04, mask = 0x10, others = 0x20;
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string acl;
        bool ownForRoot, privateForRoot, ownForNobody;
    };
    const Case cases[] = {
        {"root's 0755", 0, 0, 0755, {}, true, true, true},
        {"root's 0700", 0, 0, 0700, {}, true, true, true},
        {"everyone writes", 0, 0, 0777, {}, false, false, false},
        {"everyone writes, sticky", 0, 0, 01777, {}, true, false, true},
        {"group of others writes (2775)", 0, nobodysGroup, 02775, {}, false, false, false},
        {"group of others writes, sticky", 0, nobodysGroup, 03775, {}, true, false, true},
        {"nobody's 0755", nv::test::unprivileged, nobodysGroup, 0755, {}, false, false, true},
        {"nobody's 0700", nv::test::unprivileged, nobodysGroup, 0700, {}, false, false, true},
        {"nobody's, group of others writes", nv::test::unprivileged, nobodysGroup, 0775, {}, false, false, false},
        {"another user's 0755", 12345, 12345, 0755, {}, false, false, false},
        {"access list: nobody may write", 0, 0, 0775,
         accessList({{userEntry, 7, 0}, {namedUser, 7, nv::test::unprivileged}, {groupEntry, 5, 0}, {mask, 7, 0},
                     {others, 5, 0}}),
         false, false, true},
        {"access list: nobody's write masked", 0, 0, 0755,
         accessList({{userEntry, 7, 0}, {namedUser, 7, nv::test::unprivileged}, {groupEntry, 5, 0}, {mask, 5, 0},
                     {others, 5, 0}}),
         true, true, true},
    };
    TempFolder dir;
    nv::test::handToUnprivileged(dir.path());
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    std::vector<const Case*> judged;
    for (const Case& c : cases) {
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0) << c.name;
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0) << c.name;
        if (!c.acl.empty() && ::setxattr(folder.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0) {
            std::cout << "access lists cannot be set here: \"" << c.name << "\" left out\n";
            continue;
        }
        judged.push_back(&c);
        EXPECT_EQ(nv::isUsersOwnFolder(folder), c.ownForRoot) << c.name;
        EXPECT_EQ(nv::isPrivateFolder(folder), c.privateForRoot) << c.name;
    }
    // A group that holds the user alone, as Debian's user-private groups do.
    if (rootAlone != static_cast<gid_t>(-1)) {
        const fs::path folder = dir / "group of root alone writes";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 0, rootAlone), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        EXPECT_TRUE(nv::isUsersOwnFolder(folder));
        EXPECT_TRUE(nv::isPrivateFolder(folder));
    } else {
        std::cout << "no group here holds root alone: that row is left out\n";
    }
    const nv::test::ChildRun child = nv::test::inChild(nv::test::Confine::Unprivileged, [&] {
        std::string told;
        for (const Case* c : judged) told += nv::isUsersOwnFolder(dir / c->name) ? '1' : '0';
        return told;
    });
    ASSERT_TRUE(child.ran && !child.skipped);
    for (std::size_t i = 0; i < judged.size(); ++i)
        EXPECT_EQ(child.reply.at(i) == '1', judged[i]->ownForNobody) << judged[i]->name << " for nobody";
}

#endif

}  // namespace
