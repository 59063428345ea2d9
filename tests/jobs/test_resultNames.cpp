// Results named by the user with characters beyond ASCII: the file on disk,
// the path the outcome names and the text that messages and the command line
// show all carry the name as it was given.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/pathText.h"
#include "jobs/runJob.h"
#include "platform/platformFiles.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;

namespace {

// Between them the names hold umlauts, the sharp s, blanks and the euro sign, which, unlike the
// others, lies outside Latin-1. Each one serves as the name of a folder and, with ".xlsx" added,
// as the name of a file.
const std::string names[] = {"Zusammen Übersicht", "Süd", "März 2024", "Straße", "Kosten in €"};

// NV_SOURCE_DIR must be set in the environment before the tests run, since the path is built
// straight from what getenv gives.
fs::path example(const char* name) { return fs::path(std::getenv("NV_SOURCE_DIR")) / "examples" / name; }

nv::DataSetFiles setIn(const fs::path& folder) {
    return {folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

// The one entry of folder, as text.
std::string onlyEntry(const fs::path& folder) {
    // The name is read back from the directory listing, so the tests compare what the file system
    // stored and not what a job reports. An empty folder gives "", which then fails the caller's
    // comparison with the name.
    std::string found;
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_TRUE(found.empty()) << "more than one entry in " << nv::displayPath(folder);
        found = nv::utf8Of(e.path().filename());
    }
    return found;
}

// The day is fixed, so no outcome depends on when the tests run. The first member stays empty here
// because the merge and the export are given their full output paths; the handover below builds a
// context with a folder in that place.
const nv::RunContext context{{}, {}, std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::March,
                                                                 std::chrono::day{5}}};

}  // namespace

TEST(ResultNames, MergeAndExportNameTheFileOnDisk) {
    for (const std::string& name : names) {
        nv::test::TempFolder dir;
        // preferred_separator is a wide character on Windows. The cast makes it a char, so that
        // the expected paths can be put together as plain text.
        const std::string sep(1, static_cast<char>(fs::path::preferred_separator));

        // The parent folder is made anew for each name, so that the result is the one entry that
        // onlyEntry may find in it.
        fs::create_directory(dir / "merged");
        nv::test::SilentMerge mergeProgress;
        const nv::MergeOutcome merged = nv::runMergeJob(
            {{setIn(example("beratungsstelle-nord")), setIn(example("beratungsstelle-sued"))},
             dir.path() / "merged" / nv::pathFromUtf8(name)},
            context, mergeProgress);
        ASSERT_FALSE(merged.failure) << merged.failure->message();
        const fs::path folder = merged.result.kernDat.parent_path();
        // The expectation joins strings instead of paths, so the name is compared byte for byte as
        // it was given, without a second conversion to a path and back.
        EXPECT_EQ(nv::displayPath(folder), nv::displayPath(dir.path()) + sep + "merged" + sep + name);
        EXPECT_TRUE(fs::is_regular_file(merged.result.kernDat)) << name;
        EXPECT_EQ(onlyEntry(dir / "merged"), name);

        fs::create_directory(dir / "export");
        nv::test::SilentExport exportProgress;
        const nv::ExportOutcome exported = nv::runExportJob(
            {setIn(example("beratungsstelle-nord")), dir.path() / "export" / nv::pathFromUtf8(name + ".xlsx")},
            context, exportProgress);
        ASSERT_FALSE(exported.failure) << exported.failure->message();
        EXPECT_EQ(nv::displayPath(exported.workbookFile),
                  nv::displayPath(dir.path()) + sep + "export" + sep + name + ".xlsx");
        EXPECT_TRUE(fs::is_regular_file(exported.workbookFile)) << name;
        EXPECT_EQ(onlyEntry(dir / "export"), name + ".xlsx");

        // A handover named so; its key goes into the result folder, here a folder of the user's own.
        fs::create_directory(dir / "weitergabe");
        fs::create_directory(dir / "ergebnisse");
        // fs::permissions replaces the bits by default, so this leaves the owner every right and
        // takes all rights from group and others.
        fs::permissions(dir / "ergebnisse", fs::perms::owner_all);
        nv::test::SilentMerge handoverProgress;
        const nv::HandoverJobOutcome handedOver = nv::runHandoverJob(
            {{setIn(example("beratungsstelle-nord"))}, dir.path() / "weitergabe" / nv::pathFromUtf8(name), std::nullopt},
            nv::RunContext{dir.path() / "ergebnisse", {}, context.today}, handoverProgress);
        ASSERT_FALSE(handedOver.failure) << handedOver.failure->message();
        EXPECT_EQ(nv::displayPath(handedOver.result.kernDat.parent_path()),
                  nv::displayPath(dir.path()) + sep + "weitergabe" + sep + name);
        EXPECT_EQ(onlyEntry(dir / "weitergabe"), name);
        // Only the existence of the key file is checked; what it is called is left open.
        EXPECT_TRUE(fs::is_regular_file(handedOver.keyFile)) << nv::displayPath(handedOver.keyFile);
    }
}

// A result deeper than the old limit of 260 characters is written where the
// system takes such paths, and refused before anything is read, with the
// length, where it does not.
TEST(ResultNames, AResultInAFolderOfMoreThan260Characters) {
    nv::test::TempFolder dir;
    fs::path folder = dir.path();
    // Six folders of 50 characters with their separators add 6 * 51 = 306 characters, so the path
    // passes 260 wherever the temporary folder lies, while each single name stays short enough for
    // the usual file systems.
    for (char c = 'a'; c < 'g'; ++c) folder /= std::string(50, c);
    const fs::path into = folder / nv::pathFromUtf8("Zusammen Süd");
    const fs::path output = folder / nv::pathFromUtf8("Übersicht März.xlsx");
    const std::optional<std::size_t> limit = nv::pathLengthLimit();
    // An empty limit means that the system takes long paths. With a limit the folders are not
    // made, so the refusal must name the length although the parent folder is missing too.
    if (!limit) fs::create_directories(folder);

    nv::test::SilentMerge mergeProgress;
    const nv::MergeOutcome merged = nv::runMergeJob(
        {{setIn(example("beratungsstelle-nord")), setIn(example("beratungsstelle-sued"))}, into}, context, mergeProgress);
    nv::test::SilentExport exportProgress;
    const nv::ExportOutcome exported =
        nv::runExportJob({setIn(example("beratungsstelle-nord")), output}, context, exportProgress);
    if (limit) {
        const auto length = [](const fs::path& p) { return std::to_string(nv::pathLength(p)); };
        const std::string allowed = " Zeichen lang; das System lässt auf diesem Rechner höchstens " +
                                    std::to_string(*limit) + " Zeichen zu, weil lange Pfade nicht eingeschaltet sind.";
        ASSERT_TRUE(merged.failure);
        // The merge is measured by a file inside its folder, as that is the longest path it has to
        // write; the names of the three files are equally long, so kernDat.txt stands for all of
        // them. The folder is part of the reason's text here, whereas the export names its path in
        // the failure's file.
        EXPECT_EQ(merged.failure->reason, "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. "
                                          "Der Pfad der Dateien darin wäre " + length(into / "kernDat.txt") + allowed +
                                          "\rOrdner: " + nv::displayPath(into));
        ASSERT_TRUE(exported.failure);
        EXPECT_EQ(exported.failure->reason, "Die Arbeitsmappe kann nicht angelegt werden. Der Pfad wäre " +
                                                length(output) + allowed);
        EXPECT_EQ(exported.failure->file, nv::displayPath(output));
    } else {
        ASSERT_FALSE(merged.failure) << merged.failure->message();
        EXPECT_TRUE(fs::is_regular_file(into / "kernDat.txt"));
        ASSERT_FALSE(exported.failure) << exported.failure->message();
        EXPECT_TRUE(fs::is_regular_file(output));
        EXPECT_EQ(exported.workbookFile, output);
    }
}
