// The bad-source table: sources that are missing, not regular files or not
// readable, that change while they are read, that exhaust memory, and folders
// and leftovers that once misled the day's numbering. Every row runs the merge
// and the export alike through the harness (badInputHarness.h), which checks
// what the user is told and that nothing is left behind or changed. Rows that
// need a second account, a FIFO or a memory cap are POSIX rows; Windows runs
// the others, and a named pipe of its own where POSIX has the FIFO.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <fstream>

#include "badInputHarness.h"
#include "dataset/recordReader.h"
#include "platform/platformFiles.h"
#include "support/tempFolder.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Appends to file the start of a record without its line end, as a writer
// in the middle of a record leaves it.
void appendCutRecord(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "7" + sep + "B7" + sep + "halb";
    out.close();
    EXPECT_TRUE(out) << "cannot append to " << file;
}

#ifndef _WIN32
// Leaves line 1 of kernDat as it is and makes line 2 `bytes` NUL bytes long
// without a line end; sparse, so that it costs no disk space.
void makeLongSecondLine(const DataSet& s, std::size_t bytes) {
    std::string text = readBytes(s.kernDat);
    text.resize(text.find("\r\n") + 2);
    writeBytes(s.kernDat, text);
    fs::resize_file(s.kernDat, text.size() + bytes);
}
#endif

#ifdef _WIN32
// A pipe of the given name with some instances of its server, open until the
// test ends, so that each time the name is opened it finds one.
fs::path namedPipe(const std::string& name) {
    const std::wstring path = L"\\\\.\\pipe\\nv-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::wstring(name.begin(), name.end());
    for (int i = 0; i < 8; ++i) {
        const HANDLE server = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        EXPECT_NE(server, INVALID_HANDLE_VALUE) << "no pipe " << name;
    }
    return fs::path(path);
}
#endif

class BadSources : public testing::Test {
protected:
    TempFolder dir;
};

TEST_F(BadSources, MergeAndExportRefuseCleanlyOrCarryOn) {
    static const std::string unreadable = "Die Datei kann nicht geöffnet werden. Keine Berechtigung.";
    const std::vector<BadInputCase> cases = {
        {"missing file",
         [](DataSet& s, auto&, auto&) { s.betrDat = s.folder / "fehlt.txt"; },
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."}),
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."})},
        {"folder instead of a file",
         [](DataSet& s, auto&, auto&) { fs::create_directory(s.diagDat = s.folder / "ordner.txt"); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Ordner gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Ordner gewählt, keine gewöhnliche Datei."})},
        // A device opens at once and never ends: refused before reading, without waiting.
#ifdef _WIN32
        {"device instead of a file",
         [](DataSet& s, auto&, auto&) { s.diagDat = "\\\\.\\NUL"; },
#else
        {"device instead of a file",
         [](DataSet& s, auto&, auto&) { s.diagDat = "/dev/null"; },
#endif
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Gerät gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Gerät gewählt, keine gewöhnliche Datei."})},
#ifdef _WIN32
        // Windows' named pipes are no FIFOs in the file system: a pipe's name stands in their namespace.
        {"named pipe instead of a file",
         [](DataSet& s, auto&, auto&) { s.diagDat = namedPipe("diagDat"); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe gewählt, keine gewöhnliche Datei."})},
#else
        {"no read permission",
         [](DataSet& s, auto&, auto&) { fs::permissions(s.kernDat, fs::perms::none); },
         refused(&DataSet::kernDat, 0, {unreadable}), refused(&DataSet::kernDat, 0, {unreadable}),
         Confine::Unprivileged},
        {"FIFO instead of a file",
         [](DataSet& s, auto&, auto&) { ASSERT_EQ(::mkfifo((s.diagDat = s.folder / "pipe.txt").c_str(), 0600), 0); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."})},
        {.name = "line longer than 64 MiB, memory capped",
         .spoil = [](DataSet& s, auto&, auto&) { makeLongSecondLine(s, std::size_t{384} << 20); },
         .merge = refused(&DataSet::kernDat, 2, {"Die Zeile ist länger als 67.108.864 Zeichen"}),
         .exportToo = refused(&DataSet::kernDat, 2, {"Die Zeile ist länger als 67.108.864 Zeichen"}),
         .confine = Confine::MemoryCap,
         .memoryHeadroom = std::size_t{256} << 20},
        {.name = "memory runs out",
         .spoil = [](DataSet& s, auto&, auto&) { makeLongSecondLine(s, std::size_t{40} << 20); },
         .merge = refused(nullptr, 0, {"Der Arbeitsspeicher reicht für die Zusammenführung nicht aus."}),
         .exportToo = refused(nullptr, 0, {"Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus."}),
         .confine = Confine::MemoryCap,
         .memoryHeadroom = std::size_t{32} << 20},
#endif
        {.name = "source grows while it is read",
         .spoil = [](DataSet&, auto&, auto&) {},
         .merge = refused(&DataSet::betrDat, 0, {"Die Datei wurde während des Lesens verändert."}),
         .exportToo = refused(&DataSet::betrDat, 0, {"Die Datei wurde während des Lesens verändert."}),
         .meanwhile =
             [](const DataSet& s) {
                 // A writer adds a cut record after each of the first three blocks read from betrDat.
                 nv::observeBlockReads([betrDat = s.betrDat, added = 0](const fs::path& read) mutable {
                     if (read == betrDat && added++ < 3) appendCutRecord(betrDat);
                 });
             },
         .changedMeanwhile = &DataSet::betrDat},
#ifdef _WIN32
        // Every name is Unicode on Windows, none can be invalid UTF-8: there
        // the folders' names hold a letter beyond ASCII.
        {.name = "program folder name beyond ASCII",
         .spoil =
             [](DataSet&, fs::path& program, fs::path& output) {
                 fs::create_directory(program = program.parent_path() / u8"prog-München");
                 fs::create_directory(output = output.parent_path() / u8"out-München");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .summaryShows = "\\prog-München\\mergedDB-05032026_1\r"},
#else
        {.name = "program folder name not UTF-8",
         .spoil =
             [](DataSet&, fs::path& program, fs::path& output) {
                 fs::create_directory(program = program.parent_path() / "prog-M\xFCnchen");
                 fs::create_directory(output = output.parent_path() / "out-M\xFCnchen");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .summaryShows = "/prog-München/mergedDB-05032026_1\r"},
#endif
        {"leftover with a huge number",
         [](DataSet&, fs::path& program, fs::path& output) {
             fs::create_directory(program / "mergedDB-05032026_99999999999999999999 (Kopie)");
             writeBytes(output / "export-05032026_999999999999 (Kopie).xlsx", "x");
         },
         accepted(), accepted()},
    };

    runBadInputTable(cases, dir.path(), false);
}

#ifndef _WIN32
// Results go beside the program also when its folder's name is not valid
// UTF-8: a copy of this test, run from such a folder, tells the executable's
// folder, from which the program's folder is taken.
TEST(ProgramFolder, IsTheExecutablesFolderWithTheBytesOfItsName) {
    if (const char* answer = std::getenv("NV_TELL_PROGRAM_FOLDER")) {
        writeBytes(answer, nv::executableFolder().native());
        return;
    }
    TempFolder dir;
    const fs::path folder = fs::canonical(dir.path()) / "prog-M\xFCnchen";
    fs::create_directory(folder);
    fs::copy_file("/proc/self/exe", folder / "copy");
    const std::string command = "NV_TELL_PROGRAM_FOLDER='" + (dir / "answer").string() + "' '" +
                                (folder / "copy").string() + "' --gtest_filter='ProgramFolder.*' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readBytes(dir / "answer"), folder.native());
}
#endif

}  // namespace
}  // namespace nv::test
