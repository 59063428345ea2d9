// The bad-source table: files that are not regular, that change while they
// are read, that exhaust memory, and folders and leftovers that once misled
// the day's numbering. Every row runs the merge and the export alike through
// the harness (badInputHarness.h), which checks what the user is told and that
// nothing is left behind or changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "badInputHarness.h"
#include "dataset/recordReader.h"
#include "support/tempFolder.h"
#include "gui/programContext.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// Appends to file the start of a record without its line end, as a writer
// in the middle of a record leaves it.
void appendCutRecord(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    const std::string cut = "7" + sep + "B7" + sep + "halb";
    EXPECT_EQ(::write(fd, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
    ::close(fd);
}

// Replaces every field separator of a file by ";", as a file saved by another program.
void separateBySemicolons(const fs::path& file) {
    std::string text = readBytes(file);
    std::replace(text.begin(), text.end(), sep[0], ';');
    writeBytes(file, text);
}

// Leaves line 1 of kernDat as it is and makes line 2 `bytes` NUL bytes long
// without a line end; sparse, so that it costs no disk space.
void makeLongSecondLine(const DataSet& s, std::size_t bytes) {
    std::string text = readBytes(s.kernDat);
    text.resize(text.find("\r\n") + 2);
    writeBytes(s.kernDat, text);
    fs::resize_file(s.kernDat, text.size() + bytes);
}

class BadSources : public testing::Test {
protected:
    TempFolder dir;
};

TEST_F(BadSources, MergeAndExportRefuseCleanlyOrCarryOn) {
    const std::vector<BadInputCase> cases = {
        {"FIFO instead of a file",
         [](DataSet& s, auto&, auto&) { ASSERT_EQ(::mkfifo((s.diagDat = s.folder / "pipe.txt").c_str(), 0600), 0); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."})},
        {.name = "fields separated by semicolons, as kernDat",
         .spoil = [](DataSet& s, auto&, auto&) { separateBySemicolons(s.kernDat); },
         .merge = refused(&DataSet::kernDat, 1, {"Die als kernDat gewählte Datei ist keine Datenmengen-Datei: ihre "
                                                 "erste Zeile enthält kein Feldtrennzeichen „·“."}),
         .exportToo = refused(&DataSet::kernDat, 1, {"Die als kernDat gewählte Datei ist keine Datenmengen-Datei"}),
         .notShown = ";"},
        {.name = "fields separated by semicolons, as betrDat",
         .spoil = [](DataSet& s, auto&, auto&) { separateBySemicolons(s.betrDat); },
         .merge = refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Datenmengen-Datei"}),
         .exportToo = refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Datenmengen-Datei"}),
         .notShown = ";"},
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
        {.name = "program folder name not UTF-8",
         .spoil =
             [](DataSet&, fs::path& program, fs::path& output) {
                 fs::create_directory(program = program.parent_path() / "prog-M\xFCnchen");
                 fs::create_directory(output = output.parent_path() / "out-M\xFCnchen");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .summaryShows = "/prog-München/mergedDB-05032026_1\r"},
        {"leftover with a huge number",
         [](DataSet&, fs::path& program, fs::path& output) {
             fs::create_directory(program / "mergedDB-05032026_99999999999999999999 (Kopie)");
             writeBytes(output / "export-05032026_999999999999 (Kopie).xlsx", "x");
         },
         accepted(), accepted()},
        {"care record too wide for the evaluation sheet",
         [](DataSet& s, auto&, auto&) { replaceLine(s.betrDat, 2, wideCareRecord(16384)); },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.384 Felder; in der Tabelle „Auswertung“ fasst eine Zeile "
                                        "höchstens 16.370 Felder einer Betreuung."})},
    };

    runBadInputTable(cases, dir.path(), false);
}

// Results go beside the program also when its folder's name is not valid
// UTF-8: a copy of this test, run from such a folder, tells its program folder.
TEST(ProgramFolder, IsTheExecutablesFolderWithTheBytesOfItsName) {
    if (const char* answer = std::getenv("NV_TELL_PROGRAM_FOLDER")) {
        writeBytes(answer, nv::programFolder().native());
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

}  // namespace
}  // namespace nv::test
