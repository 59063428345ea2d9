/*
 * Runs whole exports of a small generated data set and checks the reported progress, the
 * workbook's file name and what remains after a failure. Export keeps the sources and the output
 * in separate subfolders of a temporary folder; tests add, change or delete files there before
 * they call run. The day is fixed, so the expected names contain 15122026 whatever the clock says.
 */
#include <gtest/gtest.h>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "export/exportDriver.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::TempFolder;

const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

struct Export {
    // Has to stay the first member, because out and sources are initialised from it.
    TempFolder dir;
    fs::path out = dir / "prog";
    nv::DataSetFiles sources{dir / "set" / "kernDat.txt", dir / "set" / "betrDat.txt", dir / "set" / "diagDat.txt"};
    nv::test::ProgressRecorder progress;
    Export() {
        fs::create_directories(out);
        EXPECT_FALSE(nv::generateDataSet(dir / "set", {.clients = 8, .seed = 9}));
    }
    nv::ExportOutcome run() { return nv::buildWorkbook(sources, out, day, progress); }
};

// Steps five to seven are the ones buildEvaluationSheet reports itself. A step added here also
// changes the length that nv::exportProgressSteps must have.
const std::vector<std::pair<std::string, bool>> eightSteps = {
    {"schreibe KernDat", true},          {"schreibe BetrDat", false}, {"schreibe DiagDat", false},
    {"", false},                         {"suche Hauptdiagnose-Daten", false},
    {"suche Kern-Daten", false},         {"suche Betreuungsdaten", false}, {"Fertig", false}};

TEST(ExportDriver, MakesEightProgressStepsAlsoWhenASheetIsSkipped) {
    for (const char* firstLine : {"", "skip"}) {
        Export e;
        // An empty first line makes the import leave the BetrDat sheet empty. The old bytes are
        // read before the call that overwrites the file.
        if (std::string(firstLine) == "skip")
            nv::test::writeBytes(e.sources.betrDat, "\r\n" + nv::test::readBytes(e.sources.betrDat));
        const auto outcome = e.run();
        ASSERT_FALSE(outcome.failure) << outcome.failure->message();
        EXPECT_EQ(e.progress.steps, eightSteps) << firstLine;
        EXPECT_EQ(static_cast<int>(e.progress.steps.size()), nv::exportProgressSteps) << "the bar's length";
        EXPECT_EQ(e.progress.presented, std::vector<fs::path>{e.out / "export-15122026_1.xlsx"});
    }
}

TEST(ExportDriver, NumbersTheDaysWorkbooksOn) {
    Export e;
    // Numbering goes on from the highest number of the same day: 4 leads to 5 without filling 1 to
    // 3, and the 9 of the previous day does not count.
    nv::test::writeBytes(e.out / "export-15122026_4.xlsx", "");
    nv::test::writeBytes(e.out / "export-14122026_9.xlsx", "");
    EXPECT_EQ(e.run().workbookFile, e.out / "export-15122026_5.xlsx");
    EXPECT_EQ(e.run().workbookFile, e.out / "export-15122026_6.xlsx");
}

TEST(ExportDriver, AFolderWithoutRoomForTheWorkbookStopsBeforeReadingAnything) {
    Export e;
    fs::remove_all(e.out);
    fs::remove(e.sources.kernDat);  // would fail later; the creation failure must come first
    const auto outcome = e.run();
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->kind, nv::Failure::Kind::NotStarted);
    EXPECT_NE(outcome.failure->message().find((e.out / "export-15122026_1.xlsx").string()), std::string::npos);
    EXPECT_TRUE(e.progress.steps.empty());
}

TEST(ExportDriver, ALaterFailureNamesTheFileAndLeavesNoWorkbook) {
    for (const auto member : {&nv::DataSetFiles::kernDat, &nv::DataSetFiles::betrDat, &nv::DataSetFiles::diagDat}) {
        Export e;
        fs::remove(e.sources.*member);
        const auto outcome = e.run();
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, nv::Failure::Kind::Stopped);
        EXPECT_NE(outcome.failure->message().find((e.sources.*member).string()), std::string::npos)
            << outcome.failure->message();
        // The workbook is created before the sources are read, so an empty folder shows that the
        // unfinished file was removed again.
        EXPECT_TRUE(fs::is_empty(e.out));
        EXPECT_TRUE(e.progress.presented.empty());
    }
}

}  // namespace
