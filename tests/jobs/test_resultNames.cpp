// Results named by the user with characters beyond ASCII: the file on disk,
// the path the outcome names and the text that messages and the command line
// show all carry the name as it was given.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/failure.h"
#include "base/pathText.h"
#include "jobs/runJob.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string names[] = {"Zusammen Übersicht", "Süd", "März 2024", "Straße", "Kosten in €"};

fs::path example(const char* name) { return fs::path(std::getenv("NV_SOURCE_DIR")) / "examples" / name; }

nv::DataSetFiles setIn(const fs::path& folder) {
    return {folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

// The one entry of folder, as text.
std::string onlyEntry(const fs::path& folder) {
    std::string found;
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_TRUE(found.empty()) << "more than one entry in " << nv::displayPath(folder);
        found = nv::utf8Of(e.path().filename());
    }
    return found;
}

}  // namespace

TEST(ResultNames, MergeAndExportNameTheFileOnDisk) {
    const nv::RunContext context{{}, {}, std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::March,
                                                                     std::chrono::day{5}}};
    for (const std::string& name : names) {
        nv::test::TempFolder dir;
        const std::string sep(1, static_cast<char>(fs::path::preferred_separator));

        fs::create_directory(dir / "merged");
        nv::test::SilentMerge mergeProgress;
        const nv::MergeOutcome merged = nv::runMergeJob(
            {{setIn(example("beratungsstelle-nord")), setIn(example("beratungsstelle-sued"))},
             dir.path() / "merged" / nv::pathFromUtf8(name)},
            context, mergeProgress);
        ASSERT_FALSE(merged.failure) << merged.failure->message();
        const fs::path folder = merged.result.kernDat.parent_path();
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
    }
}
