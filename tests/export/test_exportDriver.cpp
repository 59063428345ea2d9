#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::TempFolder;

const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};

struct Export {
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

const std::vector<std::pair<std::string, bool>> eightSteps = {
    {"schreibe KernDat", true},          {"schreibe BetrDat", false}, {"schreibe DiagDat", false},
    {"", false},                         {"suche Hauptdiagnose-Daten", false},
    {"suche Kern-Daten", false},         {"suche Betreuungsdaten", false}, {"Fertig", false}};

TEST(ExportDriver, MakesEightProgressStepsAlsoWhenASheetIsSkipped) {
    for (const char* firstLine : {"", "skip"}) {
        Export e;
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
        EXPECT_TRUE(fs::is_empty(e.out));
        EXPECT_TRUE(e.progress.presented.empty());
    }
}

// Adds a record to a source, as a documentation system that writes while the
// export runs: the file's size changes, so its stamp does whatever the clock.
void rewrite(const fs::path& file) {
    nv::test::writeBytes(file, nv::test::readBytes(file) + "99\xB7" "99\xB7neu\r\n");
}

// A progress that changes a file at the first status or step that begins with a text.
struct ChangingProgress : nv::test::ProgressRecorder {
    std::string when;
    std::function<void()> change;
    void showProgress(std::string_view status, bool reset) override {
        ProgressRecorder::showProgress(status, reset);
        at(status);
    }
    void showStatus(std::string_view status) override {
        ProgressRecorder::showStatus(status);
        at(status);
    }
    void at(std::string_view status) {
        if (change && !when.empty() && status.starts_with(when)) std::exchange(change, nullptr)();
    }
};

// Each source is read once: one that changes after it was read, at any later
// moment of the export, is refused by name and nothing is published.
TEST(ExportDriver, ASourceChangedAfterItWasReadIsRefusedAndNothingPublished) {
    struct Case {
        const char* name;
        fs::path nv::DataSetFiles::*changed;
        const char* when;  // the progress text at which it changes; empty: by the read hook
    };
    const Case cases[] = {
        {"kernDat while diagDat is read, between the data sheets and the evaluation", &nv::DataSetFiles::kernDat, ""},
        {"betrDat before the evaluation", &nv::DataSetFiles::betrDat, "suche Hauptdiagnose-Daten"},
        {"diagDat while the care data are looked up", &nv::DataSetFiles::diagDat, "suche Betreuungsdaten"},
        {"kernDat while the workbook is written", &nv::DataSetFiles::kernDat, "speichere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Export e;
        ChangingProgress progress;
        const fs::path changed = e.sources.*c.changed;
        if (*c.when) {
            progress.when = c.when;
            progress.change = [&] { rewrite(changed); };
        } else {
            nv::observeBlockReads([&, done = false](const fs::path& read) mutable {
                if (read == e.sources.diagDat && !std::exchange(done, true)) rewrite(changed);
            });
        }
        const auto outcome = nv::buildWorkbook(e.sources, e.out, day, progress);
        nv::observeBlockReads({});
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->file, changed.string());
        EXPECT_NE(outcome.failure->reason.find("Die Datei wurde während des Lesens verändert."), std::string::npos)
            << outcome.failure->message();
        EXPECT_TRUE(fs::is_empty(e.out));
        EXPECT_TRUE(progress.presented.empty());
    }
}

// Each source is opened once per export, however many sheets it fills.
TEST(ExportDriver, ReadsEachSourceOnce) {
    Export e;
    std::map<fs::path, int> opened;
    nv::observeBlockReads([&](const fs::path& read) { ++opened[read]; });
    const auto outcome = e.run();
    nv::observeBlockReads({});
    ASSERT_FALSE(outcome.failure) << outcome.failure->message();
    // The small files fit into one block each.
    EXPECT_EQ(opened, (std::map<fs::path, int>{{e.sources.kernDat, 1}, {e.sources.betrDat, 1}, {e.sources.diagDat, 1}}));
}

}  // namespace
