// Runs that a signal stops. SIGINT, SIGTERM and SIGHUP end a merge or an
// export at its next block, of the command line and of the windows alike: the
// run's staging folder goes with it, nothing else is left, and the program
// ends with 128 + the signal's number. The real program runs the command line
// and the idle windows; for a merge or an export in the windows, this test
// program starts itself again as a child that opens the windows as the
// program does and starts the work at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "platform/stopRequest.h"
#include "export/exportDriver.h"
#include "gui/frmZuExcel.h"
#include "merge/mergeEngine.h"
#include "gui/frmMergeMenue.h"
#include "spreadsheet/spreadsheet.h"
#include "support/childProcess.h"
#include "support/dropping.h"
#include "support/fakeUi.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"
#include "host/programContext.h"
#include "gui/uiSeam.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nv::test::ProgramRun;
using testing::EndsWith;

// The data sets a stopped run works on: large enough that a whole run lasts
// well over a second, so that the signal comes in the middle of it.
constexpr std::size_t manyClients = 20000;
constexpr int copiesMerged = 16;

// The data sets a stopped merge works on: the large one and its copies, each
// in a folder of its own beside it. The merge would refuse copies when done;
// a stopped run never gets there.
std::vector<fs::path> mergedCopies(const fs::path& large) {
    std::vector<fs::path> sets{large};
    for (int i = 2; i <= copiesMerged; ++i) sets.push_back(large.parent_path() / ("kopie-" + std::to_string(i)));
    return sets;
}

std::string toldOnStop(int signal) {
    return "Abgebrochen: Das Programm wurde beendet (Signal " + nv::signalName(signal) +
           "); es wurde nichts verändert.";
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

bool holdsStagingFolder(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".") && name.ends_with(".partial")) return true;
    }
    return false;
}

// Whether the process has ended; it stays to be waited for.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Whether the process catches signal, as its status in /proc tells.
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    for (std::string mask; status >> key;)
        if (key == "SigCgt:" && status >> mask) return (std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Waits until ready() or the program has ended, then sends signal (when
// ready) and collects the run. A program that never gets ready, or does not
// end on the signal, is killed after two minutes, and the test fails.
ProgramRun signalWhen(const nv::test::StartedProgram& started, int signal, const std::function<bool()>& ready) {
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + 120s;
        while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        return done();
    };
    const bool isReady = waitFor([&] { return ready() || hasEnded(started.pid); }) && !hasEnded(started.pid);
    EXPECT_TRUE(isReady) << "the run ended, or never got to where the signal should come";
    if (isReady) ::kill(started.pid, signal);
    if (!waitFor([&] { return hasEnded(started.pid); })) {
        ADD_FAILURE() << "the program did not end on the signal";
        ::kill(started.pid, SIGKILL);
    }
    return nv::test::finishProgram(started);
}

class Stopped : public testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = std::make_unique<nv::test::TempFolder>();
        nv::GeneratorOptions options;
        options.clients = manyClients;
        options.seed = 7;
        ASSERT_FALSE(nv::generateDataSet(data_->path() / "gross", options));
        for (const fs::path& copy : mergedCopies(large()))
            if (copy != large()) fs::copy(large(), copy);
    }
    static void TearDownTestSuite() { data_.reset(); }

    void SetUp() override { fs::create_directory(work); }
    void TearDown() override {
        nv::withdrawStopRequest();
        nv::observeBlockReads(nullptr);
    }

    static fs::path large() { return data_->path() / "gross"; }

    nv::test::TempFolder dir;
    const fs::path work = dir / "work";

private:
    static std::unique_ptr<nv::test::TempFolder> data_;
};

std::unique_ptr<nv::test::TempFolder> Stopped::data_;

// Through the command line, with the progress line on a terminal: the line
// is taken away before the one line that tells of the stop.
TEST_F(Stopped, ASignalEndsTheCommandLinesRunAndLeavesNothing) {
    std::vector<std::string> merge{"merge"};
    for (const fs::path& set : mergedCopies(large())) merge.push_back(set.string());
    merge.insert(merge.end(), {"--into", "Ergebnis"});
    const std::vector<std::string> exporting{"export", large().string(), "--output", "Mappe.xlsx"};
    const struct {
        const std::vector<std::string>& args;
        int signal;
    } cases[] = {{merge, SIGINT}, {merge, SIGTERM}, {merge, SIGHUP}, {exporting, SIGINT}, {exporting, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + nv::signalName(c.signal));
        const auto started = nv::test::startProgram(nv::test::programUnderTest(), c.args, work, {}, true);
        const ProgramRun r = signalWhen(started, c.signal, [&] { return holdsStagingFolder(work); });
        EXPECT_EQ(r.status, 128 + c.signal);
        EXPECT_EQ(r.out, "");
        // The terminal turns each line end into CR LF.
        const std::string told = toldOnStop(c.signal) + "\r\n";
        ASSERT_THAT(r.err, EndsWith(told));
        const std::string progress = r.err.substr(0, r.err.size() - told.size());
        EXPECT_TRUE(progress.empty() || progress.ends_with("\r\033[K")) << "the progress line stays: " << progress;
        EXPECT_THAT(entries(work), testing::IsEmpty());
    }
}

// The check of many data sets ends on a signal wherever its threads are,
// with the line that tells of the stop, and not later than the signal.
TEST_F(Stopped, ASignalEndsTheCheck) {
    // Enough copies that the check lasts well beyond the moment the signal comes.
    std::vector<std::string> check{"check"};
    check.insert(check.end(), 32 * copiesMerged, large().string());
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(nv::signalName(signal));
        const auto started = nv::test::startProgram(nv::test::programUnderTest(), check, work, {}, true);
        // Once the program takes the signal, its check has begun: it reads for seconds.
        const ProgramRun r = signalWhen(started, signal, [&] { return catches(started.pid, signal); });
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_THAT(r.err, EndsWith(toldOnStop(signal) + "\r\n"));
    }
}

// The windows with nothing to do end at once, with the status of the signal.
TEST_F(Stopped, TheIdleWindowsEndOnSIGTERM) {
    const auto started = nv::test::startProgram(nv::test::programUnderTest(), {}, work, {"QT_QPA_PLATFORM=offscreen"});
    const ProgramRun r = signalWhen(started, SIGTERM, [&] { return catches(started.pid, SIGTERM); });
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(entries(work), testing::IsEmpty());
}

// A merge or an export in the windows, stopped by SIGTERM as when the desktop
// logs out: the program ends with 143, shows no message and leaves nothing.
TEST_F(Stopped, SIGTERMEndsTheWindowsMergeOrExportAndLeavesNothing) {
    for (const std::string what : {"merge", "export"}) {
        SCOPED_TRACE(what);
        const auto started = nv::test::startProgram(
            fs::read_symlink("/proc/self/exe"), {}, work,
            {"QT_QPA_PLATFORM=offscreen", "NV_STOPPED_WINDOW=" + what, "NV_STOPPED_DATA=" + large().string()});
        const ProgramRun r = signalWhen(started, SIGTERM, [&] { return holdsStagingFolder(work); });
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        EXPECT_EQ(r.out, "messages shown: 0\n");
        EXPECT_THAT(entries(work), testing::IsEmpty());
    }
}

// The engines look at the request at every block they read: the merge and
// the export stop at the block after the one at which it came, with the
// failure that names the signal, and leave nothing in their folder.
TEST_F(Stopped, TheEnginesStopAtTheNextBlock) {
    const fs::path set = large(), copy = mergedCopies(large())[1];
    int blocks = 0;
    nv::observeBlockReads([&](const fs::path&) {
        if (++blocks == 3) nv::requestStop(SIGTERM);
    });
    const auto check = [&](const std::optional<nv::Failure>& failure) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, nv::Failure::Kind::Interrupted);
        EXPECT_EQ(failure->message(), toldOnStop(SIGTERM));  // no file, no line
        EXPECT_EQ(blocks, 3) << "no block read after the request";
        EXPECT_THAT(entries(work), testing::IsEmpty());
        nv::withdrawStopRequest();
        blocks = 0;
    };
    nv::test::MergeRecorder merging;
    const auto merged = nv::mergeDataSets({{set / "kernDat.txt", set / "betrDat.txt", set / "diagDat.txt"},
                                           {copy / "kernDat.txt", copy / "betrDat.txt", copy / "diagDat.txt"}},
                                          work, nv::today(), merging);
    check(merged.failure);
    EXPECT_EQ(merging.calls.back(), "status Bereit");

    nv::test::ProgressRecorder exporting;
    const auto exported =
        nv::buildWorkbook({set / "kernDat.txt", set / "betrDat.txt", set / "diagDat.txt"}, work, nv::today(), exporting);
    check(exported.failure);
    EXPECT_THAT(exporting.presented, testing::IsEmpty());
}

// Where the work goes on without reading: the record writer writes no further
// block, and the workbook writer no further piece; neither names a file, and
// the workbook file is taken away.
TEST_F(Stopped, TheWritersStopAtTheNextBlock) {
    {
        nv::RecordWriter writer(work / "kernDat.txt");
        nv::requestStop(SIGINT);
        const std::string record(1000, 'x');
        int appended = 0;
        while (appended < 1000 && writer.append(record)) ++appended;
        EXPECT_LT(appended, 1000);
        const auto failure = writer.close();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, nv::Failure::Kind::Interrupted);
    }
    EXPECT_EQ(fs::file_size(work / "kernDat.txt"), 0u);
    fs::remove(work / "kernDat.txt");
    nv::withdrawStopRequest();

    const auto workbook = nv::createWorkbook(1);
    // Rows enough for several pieces of the sheet.
    const std::string text(1000, 'y');
    for (int row = 1; row <= 3000; ++row) workbook->sheet(1).setCell(row, 1, text);
    nv::requestStop(SIGHUP);
    const auto failure = workbook->saveAs(work / "mappe.xlsx");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), toldOnStop(SIGHUP));
    EXPECT_THAT(entries(work), testing::IsEmpty());
}

// ---------------------------------------------------------------- the child

// The windows as the program opens them (main.cpp), with results in the
// working folder; the merge of many copies of the data set, or its export,
// starts at once. Prints how many messages the windows showed.
int runWindowsUntilStopped(int argc, char** argv, const std::string& what) {
    nv::installStopHandlers();
    QApplication app(argc, argv);
    nv::initSharedState();
    nv::quitWhenAskedToStop();
    nv::test::FakeUi fake;
    nv::fixProgramFolder(fs::current_path());
    const fs::path data = std::getenv("NV_STOPPED_DATA");
    if (what == "merge") {
        nv::frmMergeMenü* window = nv::openMergeWindow([] { nv::openMainMenu(); });
        QStringList sets;
        for (const fs::path& set : mergedCopies(data)) sets << nv::toQString(set);
        nv::test::dropPaths(window->findChild<QTreeWidget*>(QStringLiteral("lvwQuellen"))->viewport(), sets);
        QTimer::singleShot(0, window, [window] { window->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click(); });
    } else {
        nv::frmMenu* menu = nv::openMainMenu();
        QTimer::singleShot(0, menu, [menu, data] {
            nv::frmZuExcel exportWindow(menu);
            exportWindow.dataSet = {data / "kernDat.txt", data / "betrDat.txt", data / "diagDat.txt"};
            exportWindow.exec();
        });
    }
    const int status = app.exec();
    std::printf("messages shown: %d\n", static_cast<int>(fake.messages.size()));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* what = std::getenv("NV_STOPPED_WINDOW")) return runWindowsUntilStopped(argc, argv, what);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
