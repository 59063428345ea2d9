// The program's command line, run as a user runs it: the real program in a
// scratch folder, judged by its exit status, what it prints and the files it
// writes. The refusals of bad data sets run through it in tests/reliability.
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>

#include "base/codec.h"
#include "dataSetGenerator.h"
#include "dataset/numberedNames.h"
#include "export/exportDriver.h"
#include "merge/mergeEngine.h"
#include "records/records.h"
#include "support/childProcess.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace {

namespace fs = std::filesystem;
using nv::test::ProgramRun;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The second line of standard error after a usage error. The tests compare that output whole, so
// the line end belongs to the string.
const std::string helpHint = "„Norvakel_mergeTool --help“ zeigt, wie das Programm aufgerufen wird.\n";

// The mask keeps the set-user-ID, set-group-ID and sticky bits too, so a stray one fails a
// comparison with 0700 or 0600. A path that stat cannot reach gives 0, which no test here expects.
unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The date in local time, not UTC. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become
// January 2024. The result feeds both the engines called directly and the stamps in expected
// names.
std::chrono::year_month_day todayHere() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// A directory is listed in no particular order, so the names are sorted to be comparable with a
// fixed list. Only direct children count, and a folder that does not exist throws, which fails the
// test.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for each test, so the data sets and the work folder are
// made afresh and no test sees the results of another.
class CommandLine : public testing::Test {
protected:
    // Makes two data sets of 25 clients each; the 50 clients expected of a merge come from here.
    // The seeds differ so that the two sets do not hold the same data. A failed ASSERT in SetUp
    // keeps the test body from running.
    void SetUp() override {
        for (auto [name, seed] : {std::pair{"nord", 3}, std::pair{"sued", 4}}) {
            nv::GeneratorOptions options;
            options.clients = 25;
            options.seed = static_cast<std::uint64_t>(seed);
            ASSERT_FALSE(nv::generateDataSet(dir / name, options));
        }
        // A data set written by a system that does not tell letter case apart.
        for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) {
            // kernDat.txt becomes KERNDAT.TXT and so on. The tests that name these files directly,
            // sued() among them, must use the capital spelling.
            std::string upper = name;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            fs::rename(dir / "sued" / name, dir / "sued" / upper);
        }
        // Starts empty and holds nothing but what the runs write or a test puts there, so that
        // tests can compare its whole listing.
        fs::create_directory(dir / "work");
    }

    // Runs the program with work as its working folder, so a relative name after --into or
    // --output lands there. env holds NAME=value entries, and onTerminal is for the test of the
    // progress line.
    ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   bool onTerminal = false) {
        return nv::test::runProgram(nv::test::programUnderTest(), args, dir / "work", env, onTerminal);
    }

    // The second data set by its three files.
    std::vector<std::string> sued() const {
        // The paths are absolute because the program runs in work, not in dir. They can be
        // appended to other arguments, where they count as one data set.
        return {"--kern", (dir / "sued/KERNDAT.TXT").string(), "--betr", (dir / "sued/BETRDAT.TXT").string(),
                "--diag", (dir / "sued/DIAGDAT.TXT").string()};
    }

    // The data sets lie beside work, not in it, so reading them never changes the listing that the
    // tests compare.
    nv::test::TempFolder dir;
};

// The names a, b, k and d lead to no files, yet the answer is the usage error with status 2 and
// not a file that cannot be opened: the arguments are judged before any data is read.
TEST_F(CommandLine, WrongUsageIsToldAndEndsWithTwo) {
    // Some pairs belong together: "--into=" with an empty value counts like a missing one, and
    // "--into x" with "--into=y" is one option given twice. A data set of single files must be
    // complete before the next begins, hence the refusal of "--kern k b". The message for
    // "mappen/.xlsx" shows only the last part of the path, and the line end in "--bogus" shows as
    // U+FFFD so that the message keeps to one line.
    const struct {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"frobnicate"}, "unbekannter Befehl „frobnicate“"},
        {{"--bogus"}, "unbekannte Option „--bogus“"},
        {{"merge", "a", "b", "--output", "x.xlsx"}, "unbekannte Option „--output“ für merge"},
        {{"export", "a", "--into", "x"}, "unbekannte Option „--into“ für export"},
        {{"merge", "a", "b", "--into"}, "„--into“ verlangt einen Wert"},
        {{"merge", "a", "b", "--into="}, "„--into“ verlangt einen Wert"},
        {{"merge", "a", "b", "--into", "x", "--into=y"}, "„--into“ ist zweimal angegeben"},
        {{"merge", "a", "--kern", "k", "b"}, "zur Datenmenge aus einzelnen Dateien fehlt --betr und --diag"},
        {{"merge", "a", "--kern", "k", "--kern", "k"}, "„--kern“ ist für eine Datenmenge zweimal angegeben"},
        {{"merge", "a", "--betr", "b", "--diag", "d"}, "zur Datenmenge aus einzelnen Dateien fehlt --kern"},
        {{"export"}, "export bildet genau eine Datenmenge ab"},
        {{"export", "a", "b"}, "export bildet genau eine Datenmenge ab"},
        {{"export", "a", "--open=ja"}, "unbekannte Option „--open“ für export"},
        {{"export", "a", "--output", "notes.txt"},
         "„--output“ verlangt einen Dateinamen mit der Endung .xlsx, nicht „notes.txt“"},
        {{"export", "a", "--output=mappen/.xlsx"}, "„--output“ verlangt einen Dateinamen mit der Endung .xlsx, nicht „.xlsx“"},
        {{"merge", "a\x1b[2J", "--bogus\n"}, "unbekannte Option „--bogus\uFFFD“ für merge"},
        {{"check"}, "check verlangt mindestens eine Datenmenge"},
        {{"check", "a", "--output", "x.xlsx"}, "unbekannte Option „--output“ für check"},
        {{"check", "--kern", "k", "--betr", "b"}, "zur Datenmenge aus einzelnen Dateien fehlt --diag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Compared whole, so a second complaint or an extra line would fail as well.
        EXPECT_EQ(r.err, "Norvakel_mergeTool: " + c.told + "\n" + helpHint);
    }
    // Looked at once after all cases: none of them may have left anything behind.
    EXPECT_TRUE(entries(dir / "work").empty());
}

// The third argument list asks for help inside a merge of one data set, which would be refused on
// its own; help wins and ends with 0. The test needs NV_SOURCE_DIR to name the folder that holds
// README.md.
TEST_F(CommandLine, HelpAndVersion) {
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"merge", "a", "--help"}}) {
        const ProgramRun help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_THAT(help.out, StartsWith("Aufruf: Norvakel_mergeTool\n"));
        EXPECT_THAT(help.out, HasSubstr("merge DATENMENGE DATENMENGE... [--into ORDNER]"));
        EXPECT_THAT(help.out, HasSubstr("export DATENMENGE [--output DATEI.xlsx] [--open]"));
        EXPECT_EQ(help.err, "");
    }
    // README quotes the help whole, in the code block that starts with its first line.
    const std::string readme = nv::test::readBytes(fs::path(std::getenv("NV_SOURCE_DIR")) / "README.md");
    // The match begins at the opening fence, three backticks and a line end, which is why 4 is
    // added to reach the text itself.
    const std::size_t start = readme.find("```\nAufruf: Norvakel_mergeTool\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find("```\n", start + 4);
    ASSERT_NE(end, std::string::npos);
    // The length leaves out the opening fence as well: with start at 100 and the closing fence at
    // 154, the quoted help is the 50 bytes from 104 on. A changed help text therefore needs the
    // same change in the README.
    EXPECT_EQ(run({"--help"}).out, readme.substr(start + 4, end - start - 4));
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The macro must be a string literal, as it is joined with the line end at compile time.
    EXPECT_EQ(version.out, NV_APP_TITLE "\n");
}

// Without a display and without a terminal: the result is the engine's, byte
// for byte, in a new owner-only folder, and only the summary is printed.
TEST_F(CommandLine, MergesIntoANewFolderWhatTheWindowsMergeWrites) {
    // One data set is named by its folder and the other by its three files, so the test covers
    // both forms in one merge.
    std::vector<std::string> args{"merge", (dir / "nord").string()};
    const auto triple = sued();
    args.insert(args.end(), triple.begin(), triple.end());
    args.insert(args.end(), {"--into", "Ergebnis"});  // relative to the working folder
    // Empty values hide a display that the machine running the tests may have, so the merge has to
    // work without one.
    const ProgramRun r = run(args, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    nv::test::MergeRecorder progress;
    // The engine writes outside work, so its result does not mix with that of the program.
    fs::create_directory(dir / "engine");
    // The same sources in the same order and the same date as the run above. Each of these can
    // shape the result, and the files are compared byte for byte below.
    const auto engine = nv::mergeDataSets({{dir / "nord/kernDat.txt", dir / "nord/betrDat.txt", dir / "nord/diagDat.txt"},
                                           {dir / "sued/KERNDAT.TXT", dir / "sued/BETRDAT.TXT", dir / "sued/DIAGDAT.TXT"}},
                                          dir / "engine", todayHere(), progress);
    ASSERT_FALSE(engine.failure) << engine.failure->message();
    // The expected counts come from the engine's own result rather than from fixed numbers, as the
    // number of generated episodes is not known here. The whole output is compared, so nothing
    // beyond this summary may be printed.
    EXPECT_EQ(r.out, nv::displayPath(dir / "work/Ergebnis") + "\n#Klienten:\t" + std::to_string(engine.clients) +
                         "\n#Betreuungen:\t" + std::to_string(engine.episodes) + "\n");
    // The exact listing also shows that no temporary file stays in the result folder.
    EXPECT_EQ(entries(dir / "work/Ergebnis"), (std::vector<std::string>{"betrDat.txt", "diagDat.txt", "kernDat.txt"}));
    EXPECT_EQ(mode(dir / "work/Ergebnis"), 0700u);
    // The engine's paths supply the file names, so each file is compared with its namesake in the
    // program's folder.
    for (const auto& written : {engine.result.betrDat, engine.result.diagDat, engine.result.kernDat}) {
        const fs::path ours = dir / "work/Ergebnis" / written.filename();
        EXPECT_EQ(nv::test::readBytes(ours), nv::test::readBytes(written)) << ours;
        EXPECT_EQ(mode(ours), 0600u);
    }
}

// The counterpart of the merge test: one run of the program and one direct call of the engine on
// the same data set must give the same workbook.
TEST_F(CommandLine, ExportsIntoANewFileWhatTheWindowsExportWrites) {
    const ProgramRun r = run({"export", (dir / "nord").string(), "--output", "Mappe.xlsx"});
    // Fatal, because without the workbook the checks that follow would only add noise.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, nv::displayPath(dir / "work/Mappe.xlsx") + "\n");
    EXPECT_EQ(entries(dir / "work"), std::vector<std::string>{"Mappe.xlsx"});  // nothing of its work left beside
    EXPECT_EQ(mode(dir / "work/Mappe.xlsx"), 0600u);

    nv::test::ProgressRecorder progress;
    fs::create_directory(dir / "engine");
    const auto engine = nv::buildWorkbook({dir / "nord/kernDat.txt", dir / "nord/betrDat.txt", dir / "nord/diagDat.txt"},
                                          dir / "engine", todayHere(), progress);
    ASSERT_FALSE(engine.failure) << engine.failure->message();
    // Two workbooks written at different moments differ in their timestamps, so a comparison byte
    // for byte would not do here.
    EXPECT_TRUE(nv::test::sameWorkbookApartFromTimestamps(dir / "work/Mappe.xlsx", engine.workbookFile));
}

// The counts that check prints for a generated data set, found here from
// the files themselves: generated client ids run upwards.
std::string countsOf(int number, const fs::path& folder) {
    // number is the position of the data set on the command line, counted from 1. The text fits
    // only sets with nothing to find whose smallest client id is 1, as both values are written out
    // below.
    std::string kern = nv::test::readBytes(folder / "kernDat.txt");
    // Files end in CR LF. With these two bytes left on, the search for the last line end would
    // find the final one and the last record would come out empty. The file must hold at least one
    // record.
    kern.resize(kern.size() - 2);  // the last line end
    const std::string last = kern.substr(kern.rfind('\n') + 1);
    // Field 2 of a kernDat record is the client id, the 3 in "T1·3·0". As ids run upwards, the one
    // in the last record is the largest.
    const std::string largest(nv::getField(last, 2));
    return "Datenmenge " + std::to_string(number) + ": " + nv::displayPath(folder) + "\n#Klienten:\t" +
           std::to_string(nv::test::recordsIn(folder / "kernDat.txt")) + "\n#Betreuungen:\t" +
           std::to_string(nv::test::recordsIn(folder / "betrDat.txt")) + "\n#Diagnosen:\t" +
           std::to_string(nv::test::recordsIn(folder / "diagDat.txt")) +
           "\nkleinste Klientennummer:\t1\ngrößte Klientennummer:\t" + largest + "\n#Hinweise:\t0\n";
}

// check prints each finding on a line of its own, control characters
// escaped, then each data set's counts; its exit status tells whether there
// was anything to find. A data set the reader refuses ends the check with
// the refusal, after what the data sets before it printed. A merge and an
// export of a data set with findings say so on standard error.
TEST_F(CommandLine, ChecksDataSetsAndTellsWhatItFoundByItsExitStatus) {
    const std::string nord = (dir / "nord").string();
    const fs::path bad = dir / "bad";
    nv::test::writeSet(bad, nv::test::lines({nv::test::rec("T1·3·0·A·B·C·D·E·1·01.02.1980·"),
                                             nv::test::rec("T1·3·0·A·B·C·D·E·1·01.02.1980·"),
                                             nv::test::rec("T1·4·0·A·B·C·D·E·1·01.02.1980·")}),
                       nv::test::lines({nv::test::widened(nv::test::rec("4·\t5\u0081·01.03.2020··1"), 192)}), "");
    // The columns are file, line, client, episode and message, parted by tabs, which is why a tab
    // inside an id must be escaped. The finding in kernDat has no episode and leaves that column
    // empty. The finding in betrDat comes before the one in kernDat.
    const std::string badLines =
        nv::displayPath(bad / "betrDat.txt") +
        "\t1\t4\t\\t5\\u0081\tBetreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“\n" +
        nv::displayPath(bad / "kernDat.txt") + "\t2\t3\t\tKlientennummer steht doppelt (zuerst in Zeile 1)\n";
    // Three clients are counted for the ids 3, 3 and 4: the count is of records, and a double one
    // is not taken out.
    const std::string badCounts = "Datenmenge 1: " + nv::displayPath(bad) +
                                  "\n#Klienten:\t3\n#Betreuungen:\t1\n#Diagnosen:\t0\nkleinste "
                                  "Klientennummer:\t3\ngrößte Klientennummer:\t4\n#Hinweise:\t2\n";

    // One folder and one set of three files in a single call; the numbers 1 and 2 in the output
    // follow this order.
    std::vector<std::string> cleanSets{"check", nord};
    for (const std::string& a : sued()) cleanSets.push_back(a);
    const ProgramRun clean = run(cleanSets);
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // Copied after the run, so the program never saw the lower-case names in this folder.
        fs::copy_file(dir / "sued" / upper, dir / "sued" / name);  // for countsOf; the program reads the others
    }
    // The second set was given by single files, yet its heading names their common folder.
    EXPECT_EQ(clean.out, countsOf(1, dir / "nord") + countsOf(2, dir / "sued"));

    // The set with findings comes first to show that the check goes on to the next set afterwards
    // and that a later set without findings does not turn status 3 back into 0.
    const ProgramRun found = run({"check", bad.string(), nord});
    EXPECT_EQ(found.status, 3) << found.err;
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out, badLines + badCounts + countsOf(2, dir / "nord"));

    const fs::path marked = dir / "marked";
    // The three bytes before the first record are the UTF-8 byte order mark, and they alone make
    // the reader refuse the file. The records are those of the set checked above, which was read
    // without refusal.
    nv::test::writeSet(marked, nv::test::readBytes(bad / "kernDat.txt"),
                       "\xEF\xBB\xBF" + nv::test::readBytes(bad / "betrDat.txt"), "");
    // The refused set stands in the middle. The counts of nord are already printed and stay, while
    // the findings of the last set never appear because the check has ended. Status 1 tells this
    // apart from status 3 for findings.
    const ProgramRun refused = run({"check", nord, marked.string(), bad.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, countsOf(1, dir / "nord"));
    EXPECT_THAT(refused.err, StartsWith("Die Datenmenge konnte nicht geprüft werden.\nDie Datei beginnt mit der "
                                        "Kennung einer UTF-8-Textdatei"));
    EXPECT_THAT(refused.err, EndsWith("\nDatei: " + nv::displayPath(marked / "betrDat.txt") + "\nZeile: 1\n"));

    // This set alone would give status 3, but output that could not be written outranks the
    // findings and gives 1.
    const ProgramRun full = nv::test::runProgram(nv::test::programUnderTest(), {"check", bad.string()}, dir / "work",
                                                 {}, false, nv::test::Output::DeviceFull);
    EXPECT_EQ(full.status, 1);

    // Findings do not stop a merge: it ends with 0 and writes its result, and the notice goes to
    // standard error so that standard output keeps its form.
    const ProgramRun merged = run({"merge", nord, bad.string(), "--into", "zusammen"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_THAT(merged.out, StartsWith(nv::displayPath(dir / "work/zusammen") + "\n"));
    // Only data set 2 is listed, since the check of the first found nothing.
    EXPECT_EQ(merged.err, "Die Prüfung der Quell-Datenmengen hat Hinweise gefunden:\nDatenmenge 2: 2 Hinweise (" +
                              nv::displayPath(bad) +
                              ")\n\nDie Zusammenführung hat die Daten so übernommen, wie sie sind. Einzeln aufgeführt "
                              "stehen die Hinweise im Blatt „Prüfung“ der Arbeitsmappe, die ein Export der Datenmenge "
                              "anlegt, und in der Ausgabe von „Norvakel_mergeTool check“.\n");

    // With a single data set the notice is shorter and points to the sheet of the workbook just
    // written.
    const ProgramRun exported = run({"export", bad.string(), "--output", "bad.xlsx"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, nv::displayPath(dir / "work/bad.xlsx") + "\n");
    EXPECT_EQ(exported.err,
              "Die Prüfung der Datenmenge hat 2 Hinweise gefunden; sie stehen im Blatt „Prüfung“ der Arbeitsmappe.\n");
}

// Client ids that the merge reads as one number are findings of check, at
// each record, before a merge makes one client of them.
TEST_F(CommandLine, CheckTellsOfClientIdsThatAreOneNumber) {
    const fs::path set = dir / "sieben";
    // Builds a kernDat record with an empty first field and the given id as the second; the other
    // fields are the same for each client, so only the ids can cause findings.
    const auto kern = [](const std::string& id) {
        return nv::test::rec("·" + id + "·0·A·B·C·D·E·1·01.02.1980·");
    };
    nv::test::writeSet(set, nv::test::lines({kern("7"), kern("007")}), "", "");
    const ProgramRun found = run({"check", set.string()});
    EXPECT_EQ(found.status, 3) << found.err;
    const std::string file = nv::displayPath(set / "kernDat.txt");
    // Only the beginning is compared, up to the heading of the counts, as this test is about the
    // findings and their order.
    EXPECT_THAT(found.out,
                StartsWith(file + "\t2\t007\t\tDie Klientennummer (Feld 2) „007“ ist nicht schlicht geschrieben (mit "
                                  "führenden Nullen); die Zusammenführung schreibt sie als 7, „Auswertung“ vergleicht "
                                  "sie als Text\n" +
                           file + "\t2\t007\t\tKlientennummer „007“ ist dieselbe Zahl wie „7“ in Zeile 1; die "
                                  "Zusammenführung macht daraus einen Klienten\nDatenmenge 1: "));
}

// Refusals of the command line's own: results never go over what exists,
// and fewer than two data sets are refused as in the window.
TEST_F(CommandLine, RefusesWithTheWindowsWordsAndChangesNothing) {
    // A folder and a file that already hold something. Their content "alt" is read again after the
    // cases to show that a refused run did not touch them.
    fs::create_directory(dir / "work/da");
    nv::test::writeBytes(dir / "work/da/x", "alt");
    nv::test::writeBytes(dir / "work/da.xlsx", "alt");
    const std::string nord = (dir / "nord").string(), sued = (dir / "sued").string();
    // A folder with kernDat.txt in two spellings, and a data set that names one file in two roles.
    fs::copy(dir / "nord", dir / "zwei");
    // This needs a file system that tells letter case apart; elsewhere the two names would be one
    // file.
    fs::copy_file(dir / "zwei/kernDat.txt", dir / "zwei/KernDat.TXT");
    const std::string zwei = (dir / "zwei").string();
    // Shared by the merge, the export and the check, each of which puts its own words around it.
    const std::string twoSpellings = "Der Ordner „" + nv::displayPath(dir / "zwei") +
                                     "“ enthält KernDat.TXT und kernDat.txt; welche Datei gemeint ist, bleibt offen. "
                                     "Bitte eine davon entfernen oder die drei Dateien einzeln wählen.\n";
    // The case with diag in two roles uses a real file, so the refusal is about the double role
    // and not about a missing file.
    const std::string kern = (dir / "nord/kernDat.txt").string(), diag = (dir / "nord/diagDat.txt").string();
    // The texts differ in their frame. An export begins with its own sentence or with the
    // program's title, and a merge or an export ends with the assurance that nothing was changed.
    // The check, which writes no results, leaves that line out. In the case of the missing folder
    // the first file looked for, kernDat.txt, is the one named.
    const struct {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"merge", nord, zwei, "--into", "neu"}, twoSpellings + "Nichts wurde verändert\n"},
        {{"export", zwei, "--output", "neu.xlsx"},
         "Die Datenmenge konnte nicht übertragen werden.\n" + twoSpellings + "Nichts wurde verändert\n"},
        {{"check", nord, zwei}, "Die Datenmenge konnte nicht geprüft werden.\n" + twoSpellings},
        {{"check", sued, "--kern", kern, "--betr", diag, "--diag", diag},
         "Die Datenmenge konnte nicht geprüft werden.\nDie als diagDat gewählte Datei ist dieselbe wie die als "
         "betrDat gewählte („" + nv::displayPath(diag) + "“). Eine Datenmenge besteht aus drei verschiedenen "
         "Dateien: kernDat, betrDat und diagDat.\nDatei: " + nv::displayPath(diag) + "\n"},
        {{"merge", nord, sued, "--into", "da"},
         "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. Ein Eintrag dieses Namens "
         "existiert bereits.\nOrdner: " + nv::displayPath(dir / "work/da") + "\nNichts wurde verändert\n"},
        {{"export", nord, "--output", "da.xlsx"},
         NV_APP_TITLE " Die Arbeitsmappe kann nicht angelegt werden. Ein Eintrag dieses Namens existiert "
         "bereits.\nDatei: " + nv::displayPath(dir / "work/da.xlsx") + "\nNichts wurde verändert\n"},
        {{"merge", nord, "--into", "neu"}, "Bitte mindestens zwei Quell-Datenmenge angeben.\nNichts wurde verändert\n"},
        {{"merge", nord, (dir / "fehlt").string(), "--into", "neu"},
         "Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht.\nDatei: " +
             nv::displayPath(dir / "fehlt/kernDat.txt") + "\nNichts wurde verändert\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.told);
        // Looked at after each case and not once at the end, so a stray result is reported with
        // the arguments that made it.
        EXPECT_EQ(entries(dir / "work"), (std::vector<std::string>{"da", "da.xlsx"}));
        EXPECT_EQ(entries(dir / "work/da"), std::vector<std::string>{"x"});
        EXPECT_EQ(nv::test::readBytes(dir / "work/da.xlsx"), "alt");
    }
}

// The name given with --into or --output is taken only by the whole result
// (the engines publish under it when done): one taken meanwhile, by another
// run or anyone, refuses the run and keeps what took it; nothing of the run's
// own work is left beside.
TEST_F(CommandLine, ANameTakenWhileTheRunWorksIsNeverReplaced) {
    // The engines are called directly here, because the name has to be taken at a chosen moment in
    // the middle of their work; the progress callbacks supply that moment.
    const fs::path work = dir / "work";
    // Plays the other run. It never writes over an entry that is already there, so a result that
    // appeared too early would stay to be seen.
    const auto takeName = [&](const fs::path& name) {
        if (!fs::exists(name)) nv::test::writeBytes(name, "fremd");
    };
    struct TakingMerge : nv::test::MergeRecorder {
        // Must be set before the engine starts, as calling an empty std::function throws.
        std::function<void()> midway;
        // The second data set is the last of two, so by now the merge has work of its own under
        // way that it must clear away when it fails.
        void markDataSet(int i) override { if (i == 2) midway(); }
    } merging;
    // The check comes before the name is taken; afterwards it could not tell the engine's entry
    // from the foreign one.
    merging.midway = [&] {
        EXPECT_FALSE(fs::exists(work / "Ergebnis")) << "nothing appears under the name before the result is whole";
        takeName(work / "Ergebnis");
    };
    // The last argument is the name for the result, as --into would give it; without one the
    // engine chooses a name.
    const auto merged = nv::mergeDataSets({{dir / "nord/kernDat.txt", dir / "nord/betrDat.txt", dir / "nord/diagDat.txt"},
                                           {dir / "sued/KERNDAT.TXT", dir / "sued/BETRDAT.TXT", dir / "sued/DIAGDAT.TXT"}},
                                          work, todayHere(), merging, "Ergebnis");
    ASSERT_TRUE(merged.failure);
    EXPECT_THAT(merged.failure->message(), HasSubstr("Ein Eintrag dieses Namens existiert bereits."));

    struct TakingExport : nv::test::ProgressRecorder {
        std::function<void()> midway;
        // The status text is the trigger and must match the engine's wording exactly; otherwise
        // midway never runs, the export succeeds and the ASSERT on its failure tells. The call is
        // then passed on, so the recorder still works as usual.
        void showProgress(std::string_view status, bool reset) override {
            if (status == "schreibe DiagDat") midway();
            ProgressRecorder::showProgress(status, reset);
        }
    } exporting;
    exporting.midway = [&] {
        EXPECT_FALSE(fs::exists(work / "Mappe.xlsx"));
        takeName(work / "Mappe.xlsx");
    };
    const auto exported = nv::buildWorkbook({dir / "nord/kernDat.txt", dir / "nord/betrDat.txt", dir / "nord/diagDat.txt"},
                                            work, todayHere(), exporting, "Mappe.xlsx");
    ASSERT_TRUE(exported.failure);
    EXPECT_THAT(exported.failure->message(), HasSubstr("Ein Eintrag dieses Namens existiert bereits."));
    // The failure names the wanted path and not that of a temporary file.
    EXPECT_EQ(exported.failure->file, nv::displayPath(work / "Mappe.xlsx"));

    // Exactly the two foreign entries: whatever the engines made while working is gone again.
    EXPECT_EQ(entries(work), (std::vector<std::string>{"Ergebnis", "Mappe.xlsx"}));
    // The content proves that the entries are still the foreign ones and not results written over
    // them.
    EXPECT_EQ(nv::test::readBytes(work / "Ergebnis"), "fremd");
    EXPECT_EQ(nv::test::readBytes(work / "Mappe.xlsx"), "fremd");
}

// Without --into and --output, results go beside the program while its
// folder is the user's own and can be written, else into the program's folder
// among the user's documents (the desktop's own, here "Dokumente"), made
// owner-only. An installed program (in a folder named bin) always uses the
// documents folder, even for the superuser; a folder in which others may
// rename or remove entries is passed over with a line that says why.
TEST_F(CommandLine, ResultsGoBesideTheProgramOrIntoTheDocumentsFolder) {
    // Results without a given name carry this stamp and a number, such as _1 for the first of the
    // day in its folder.
    const std::string stamp = nv::dateStamp(todayHere());
    // documents tells where the results are expected: true for the documents folder, false for the
    // folder beside the program.
    struct Case {
        const char* name;
        fs::path folder;  // the program's, relative to dir
        bool documents;
        bool unprivileged = false;  // run as a user who may not write in the program's folder
    };
    // The unprivileged case comes last: it gives everything to that user.
    const Case cases[] = {
        {"own folder", "prog", false},
        {"folder everyone may write in", "geteilt", true},
        {"installed", "usr/bin", true},
        {"program folder not writable", "prog-ro", true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets a home of its own, so the folders and numbered results of one case cannot
        // change what the next one finds; hence _1 is expected in each.
        const fs::path program = dir.path() / c.folder / "Norvakel_mergeTool", home = dir / ("home-" + std::to_string(i));
        fs::create_directories(program.parent_path());
        nv::test::copyProgram(program);
        fs::create_directories(home / ".config");
        // The desktop's setting for the documents folder. With it the test does not depend on the
        // language or the settings of the account that runs it.
        nv::test::writeBytes(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        const std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
        const fs::path results = c.documents ? home / "Dokumente/Norvakel_mergeTool" : program.parent_path();
        // Everyone may write here and no sticky bit holds them back, so others could rename or
        // remove entries that are not theirs.
        if (c.folder == "geteilt") fs::permissions(program.parent_path(), fs::perms::all);
        if (c.unprivileged) {
            // Write permission is taken from all three classes. A superuser would pass over these
            // bits, so the runs of this case need the ordinary user as well.
            fs::permissions(program.parent_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            nv::test::handToUnprivileged(dir.path());
        }
        // Taken after the program was copied and before the first run, so any difference later on
        // comes from the runs.
        const auto besideProgram = entries(program.parent_path());
        // Runs the program from a child process so that giving up privileges does not touch the
        // test itself. Status, standard output and standard error come back as one text, for
        // example "0", the printed lines, "stderr:" and the messages, and are compared in one go.
        const auto command = [&](std::vector<std::string> args) {
            const auto child = nv::test::inChild(c.unprivileged ? nv::test::Confine::Unprivileged : nv::test::Confine::None,
                                                 [&] {
                                                     const ProgramRun r = nv::test::runProgram(program, args, {}, env);
                                                     return std::to_string(r.status) + '\n' + r.out + "stderr:\n" + r.err;
                                                 });
            // Without this, a child that was skipped or did not run could only be seen as a
            // confusing difference in the text.
            EXPECT_TRUE(child.ran && !child.skipped);
            return child.reply;
        };
        // Only the folder open to others needs an explanation. An installed program, or one in a
        // folder that cannot be written, goes to the documents folder without a word.
        const std::string told = c.folder != "geteilt" ? ""
                                 : "Der Ordner des Programms „" + nv::displayPath(program.parent_path()) +
                                       "“ gehört nicht Ihnen allein: andere Benutzer dürfen dort Ihre Einträge "
                                       "umbenennen oder löschen; die Ergebnisse kommen deshalb in den Ordner „" +
                                       nv::displayPath(results) + "“.\n";
        // 25 clients from each set give 50, and the episodes are the sum of the records in both
        // betrDat files. The same folder is expected for the export that follows, with its own
        // numbering from _1.
        EXPECT_EQ(command({"merge", (dir / "nord").string(), (dir / "sued").string()}),
                  "0\n" + nv::displayPath(results / ("mergedDB-" + stamp + "_1")) + "\n#Klienten:\t50\n#Betreuungen:\t" +
                      std::to_string(nv::test::recordsIn(dir / "nord/betrDat.txt") +
                                     nv::test::recordsIn(dir / "sued/BETRDAT.TXT")) +
                      "\nstderr:\n" + told);
        EXPECT_EQ(command({"export", (dir / "nord").string()}),
                  "0\n" + nv::displayPath(results / ("export-" + stamp + "_1.xlsx")) + "\nstderr:\n" + told);
        // Neither Dokumente nor the program's folder in it existed before, so both modes are the
        // program's doing. The listing beside the program must be unchanged.
        if (c.documents) {
            EXPECT_EQ(mode(results), 0700u);
            EXPECT_EQ(mode(results.parent_path()), 0700u);
            EXPECT_EQ(entries(program.parent_path()), besideProgram);
        }
        // The results themselves are owner-only wherever they went, also beside the program.
        EXPECT_EQ(mode(results / ("mergedDB-" + stamp + "_1")), 0700u);
        EXPECT_EQ(mode(results / ("export-" + stamp + "_1.xlsx")), 0600u);
    }
}

// --into and --output in a folder where others may rename or remove the
// user's entries are refused before anything is read (the second data set
// here does not even exist), and nothing is left there.
TEST_F(CommandLine, RefusesAPlaceWhereOthersMayRemoveTheResult) {
    struct Case {
        const char* name;
        fs::path folder;
        // Makes the folder one that others may change, in the way that the case is about. It gets
        // the folder after it was created and before the program runs.
        std::function<void(const fs::path&)> share;
        // Set where the case changes the owner or group to that of another account; without
        // superuser rights the loop leaves such a case out.
        bool needsSuperuser = false;
    };
    const Case cases[] = {
        {"everyone may write", "geteilt", [](const fs::path& f) { fs::permissions(f, fs::perms::all); }},
        {"a group holding another account may write (2775)", "gruppe",
         [](const fs::path& f) {
             // Looks up the other account to get its primary group, so that the folder's group has
             // a member other than the user who runs the program.
             const passwd* other = ::getpwuid(nv::test::unprivileged);
             // An ASSERT in a lambda leaves only the lambda. The test would go on, with this
             // failure already recorded.
             ASSERT_NE(other, nullptr);
             ASSERT_EQ(::chown(f.c_str(), ::geteuid(), other->pw_gid), 0);
             // 02775 lets owner and group write and everyone else only read and enter, so the
             // refusal here rests on the group alone. The set-group-ID bit passes the group on to
             // new entries.
             ASSERT_EQ(::chmod(f.c_str(), 02775), 0);
         },
         true},
        {"another account's folder", "fremd",
         [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), nv::test::unprivileged, nv::test::unprivileged), 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSuperuser && ::geteuid() != 0) continue;
        const fs::path folder = dir.path() / "work" / c.folder;
        fs::create_directory(folder);
        c.share(folder);
        // The same reason stands in both refusals; only the sentence before it and the lines after
        // it differ between merge and export.
        const std::string why = "Der Ordner „" + nv::displayPath(folder) +
                                "“ gehört nicht Ihnen allein: andere Benutzer dürfen dort Ihre Einträge umbenennen "
                                "oder löschen.";
        // The second source does not exist. That the message is about the target, and not about
        // this source, shows that the target is judged first.
        const ProgramRun merged = run({"merge", (dir / "nord").string(), (dir / "fehlt").string(), "--into",
                                       (c.folder / "neu").string()});
        EXPECT_EQ(merged.status, 1);
        EXPECT_EQ(merged.out, "");
        EXPECT_EQ(merged.err, "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. " + why +
                                  "\nOrdner: " + nv::displayPath(folder / "neu") + "\nNichts wurde verändert\n");
        // The export's only source is missing too, for the same purpose.
        const ProgramRun exported = run({"export", (dir / "fehlt").string(), "--output", (c.folder / "m.xlsx").string()});
        EXPECT_EQ(exported.status, 1);
        EXPECT_EQ(exported.out, "");
        EXPECT_EQ(exported.err, NV_APP_TITLE " Die Arbeitsmappe kann nicht angelegt werden. " + why +
                                    "\nDatei: " + nv::displayPath(folder / "m.xlsx") + "\nNichts wurde verändert\n");
        // Also rules out a temporary file or a half-made folder that a refused run might leave.
        EXPECT_TRUE(entries(folder).empty());
    }
}

// The documents folder and the program's folder in it are made owner-only
// whatever the file-creation mask. Made before by someone else, or open to
// others, they are refused, and nothing goes into them.
TEST_F(CommandLine, DocumentsFoldersAreOwnerOnlyAndNoOneElses) {
    // Changing the owner of a folder needs these rights, so without them the whole test is skipped
    // and not counted as passed.
    if (::geteuid() != 0) GTEST_SKIP() << "another account's folder can only be made by the superuser";
    const std::string stamp = nv::dateStamp(todayHere());
    const fs::path program = dir / "usr/bin/Norvakel_mergeTool";  // installed: results go to the documents folder
    fs::create_directories(program.parent_path());
    nv::test::copyProgram(program);
    // Done before the homes exist, which is why the loop hands over each home by itself.
    nv::test::handToUnprivileged(dir.path());  // the data sets, for the user who runs the program
    struct Case {
        const char* name;
        mode_t mask;
        // Prepares the documents folder in the state that the case is about; empty where the
        // program is to make the folders itself.
        std::function<void(const fs::path& documents)> before;  // as the superuser
        std::string refusedFolder;                              // relative to the home; empty: the runs succeed
    };
    // The two masks are the extremes. 000 takes nothing away, so folders made with default rights
    // would be open to all; 0777 takes everything away, even from the owner. The modes must be the
    // same under both, so the program cannot leave them to the mask.
    const Case cases[] = {
        {"mask 000", 0, {}, ""},
        {"mask 0777", 0777, {}, ""},
        {"documents folder open to everyone", 0,
         [](const fs::path& documents) {
             fs::create_directory(documents);
             fs::permissions(documents, fs::perms::all);  // as an earlier run under mask 000 left it
             // Owned by the user who runs the program, so the refusal is due to the open
             // permissions alone.
             nv::test::handToUnprivileged(documents);
         },
         "Dokumente"},
        {"program's folder replaced by another account's", 0,
         [](const fs::path& documents) {
             fs::create_directories(documents / "Norvakel_mergeTool");
             // The documents folder itself is in order here, so that the check gets past it to the
             // folder inside.
             fs::permissions(documents, fs::perms::owner_all);
             fs::permissions(documents / "Norvakel_mergeTool", fs::perms::all);
             nv::test::handToUnprivileged(documents);
             // Must come after the folders were handed over, as that would otherwise undo the
             // change of owner. The inner folder is open to everyone, so the user could write
             // there; it is refused all the same.
             ASSERT_EQ(::chown((documents / "Norvakel_mergeTool").c_str(), 12345, 12345), 0);
         },
         "Dokumente/Norvakel_mergeTool"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path home = dir / ("home-" + std::to_string(i)), documents = home / "Dokumente";
        fs::create_directories(home / ".config");
        nv::test::writeBytes(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        nv::test::handToUnprivileged(home);
        // The home already belongs to the user by now, and whatever this step sets up in it is
        // left as it is.
        if (c.before) c.before(documents);
        const fs::path results = documents / "Norvakel_mergeTool";
        const std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()};
        // The mask is set inside the child, so it applies to the program started there and not to
        // the test's own files.
        const auto command = [&](std::vector<std::string> args) {
            const auto child = nv::test::inChild(nv::test::Confine::Unprivileged, [&] {
                ::umask(c.mask);
                const ProgramRun r = nv::test::runProgram(program, args, {}, env);
                return std::to_string(r.status) + '\n' + r.out + "stderr:\n" + r.err;
            });
            EXPECT_TRUE(child.ran && !child.skipped);
            return child.reply;
        };
        const std::string merged = command({"merge", (dir / "nord").string(), (dir / "sued").string()});
        // The second run meets the folders that the first one made and has to accept them as its
        // own, so the two successful cases also cover reuse.
        const std::string exported = command({"export", (dir / "nord").string()});
        if (c.refusedFolder.empty()) {
            EXPECT_THAT(merged, StartsWith("0\n" + nv::displayPath(results / ("mergedDB-" + stamp + "_1")) + "\n"));
            EXPECT_EQ(exported, "0\n" + nv::displayPath(results / ("export-" + stamp + "_1.xlsx")) + "\nstderr:\n");
            EXPECT_EQ(mode(documents), 0700u);
            EXPECT_EQ(mode(results), 0700u);
            EXPECT_EQ(mode(results / ("mergedDB-" + stamp + "_1")), 0700u);
            // Checked on a file inside the result too, as an owner-only folder alone would not
            // show it.
            EXPECT_EQ(mode(results / ("mergedDB-" + stamp + "_1/kernDat.txt")), 0600u);
            EXPECT_EQ(mode(results / ("export-" + stamp + "_1.xlsx")), 0600u);
            EXPECT_EQ(entries(results), (std::vector<std::string>{"export-" + stamp + "_1.xlsx", "mergedDB-" + stamp + "_1"}));
            continue;
        }
        // The sentence names the folder that was refused, which may be the documents folder, while
        // the line after "Ordner:" names the folder where the results would have gone. In the
        // first refused case these differ; in the second they are the same.
        const std::string why = "Der Ordner für die Ergebnisse kann nicht verwendet werden. Der Ordner „" +
                                nv::displayPath(home / c.refusedFolder) +
                                "“ gehört nicht Ihnen allein: er gehört einem anderen Benutzer, oder andere Benutzer "
                                "dürfen darin schreiben.\nOrdner: " +
                                nv::displayPath(results) + "\nNichts wurde verändert\n";
        // Nothing stands between the status and "stderr:", so no path of a result was printed.
        EXPECT_EQ(merged, "1\nstderr:\n" + why);
        EXPECT_EQ(exported, "1\nstderr:\n" NV_APP_TITLE " " + why);
        // When the documents folder itself is refused, the folder inside it need not exist, and
        // listing a missing folder would throw.
        if (fs::exists(results)) {
            EXPECT_TRUE(entries(results).empty()) << "nothing goes into a folder of someone else's";
        }
    }
}

TEST_F(CommandLine, ShowsItsProgressOnlyOnATerminal) {
    const ProgramRun exported = run({"export", (dir / "nord").string(), "--output", "a.xlsx"}, {}, true);
    EXPECT_EQ(exported.status, 0);
    // Each step starts with a carriage return and the terminal's sequence for erasing to the end
    // of the line, so a shorter text leaves no rest of a longer one.
    EXPECT_THAT(exported.err, StartsWith("\r\033[KSchritt 1 von 8: schreibe KernDat"));
    EXPECT_THAT(exported.err, HasSubstr("Schritt 7 von 8: suche Betreuungsdaten"));
    // The writing of the workbook advances the line to the last sheet's last row, the whole step done.
    EXPECT_THAT(exported.err, HasSubstr("Schritt 7 von 8: suche Betreuungsdaten, speichere Übersicht: Zeile "));
    // The 100 per cent must stand directly before step 8, so the last thing shown of the writing
    // is its completion.
    EXPECT_THAT(exported.err, HasSubstr(" (100 %)\r\033[KSchritt 8 von 8: Fertig"));
    EXPECT_THAT(exported.err, EndsWith("Schritt 8 von 8: Fertig\r\033[K"));  // the line goes before the shell's prompt
    // The progress goes to standard error alone; standard output holds the path as it does without
    // a terminal.
    EXPECT_EQ(exported.out, nv::displayPath(dir / "work/a.xlsx") + "\n");

    const ProgramRun merged = run({"merge", (dir / "nord").string(), (dir / "sued").string(), "--into", "m"}, {}, true);
    EXPECT_EQ(merged.status, 0);
    // Compared whole: one line for each data set and then the erasing sequence, with no line end,
    // so nothing of it remains on the screen.
    EXPECT_EQ(merged.err, "\r\033[KDatenmenge 1 von 2\r\033[KDatenmenge 2 von 2\r\033[K");
}

// Without arguments and without a display the program says so in one line,
// before Qt could end it with messages of its own.
TEST_F(CommandLine, WithoutADisplayTheWindowsAreNotTried) {
    // An empty setting leaves the choice to Qt, and a semicolon parts several platforms to try in
    // turn. These need a display, so the answer must be the same for each.
    for (const std::string platform : {"", "xcb", "wayland;xcb"}) {
        SCOPED_TRACE(platform);
        const ProgramRun r = run({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=" + platform});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Norvakel_mergeTool: Kein Bildschirm gefunden; ohne Bildschirm arbeitet das Programm nur mit "
                         "einem Befehl, siehe „Norvakel_mergeTool --help“.\n");
    }
}

// Qt stands in the program's modules: the check loads none of it, a merge or
// an export only Qt Core, the windows Qt Gui and Widgets. The dynamic
// loader's account of every library it loads tells.
TEST_F(CommandLine, CommandsLoadNoQtForWindows) {
    // With LD_DEBUG=libs the dynamic loader writes the libraries it looks for to standard error,
    // so r.err holds their names. Both 0 and 3 are accepted because findings of the check do not
    // matter here.
    const auto loaded = [&](const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> withLoader = env;
        withLoader.push_back("LD_DEBUG=libs");
        const ProgramRun r = run(args, withLoader);
        EXPECT_THAT(r.status, testing::AnyOf(0, 3)) << r.err;
        return r.err;
    };
    const std::string check = loaded({"check", (dir / "nord").string()});
    // The short name covers all of Qt's libraries at once, Core included.
    EXPECT_THAT(check, Not(HasSubstr("libQt6")));
    const std::string exported = loaded({"export", (dir / "nord").string(), "--output", (dir / "n.xlsx").string()});
    // Also proves that the loader's account was really captured; without it the two checks for
    // missing names would pass on empty output.
    EXPECT_THAT(exported, HasSubstr("libQt6Core"));
    EXPECT_THAT(exported, Not(HasSubstr("libQt6Gui")));
    EXPECT_THAT(exported, Not(HasSubstr("libQt6Widgets")));
}

// A program whose modules are missing says which one, and works on with what
// needs none: the windows end with 2 as without a display, a merge with 1
// before anything is written, the check as ever.
TEST_F(CommandLine, AMissingModuleIsToldByItsName) {
    const fs::path program = dir / "alone/Norvakel_mergeTool";
    fs::create_directories(program.parent_path());
    // Copies the executable alone, so none of its modules stands beside it.
    fs::copy_file(nv::test::programUnderTest(), program);
    // The message gives the full path where the module was expected, next to the program that was
    // started and not in the working folder.
    const auto missing = [&](const char* module) {
        return "Norvakel_mergeTool: Ein Teil des Programms fehlt: " + (program.parent_path() / module).string() +
               "\nDas Programm muss neu installiert werden.\n";
    };
    // The offscreen platform needs no display, so the run gets past the refusal for a missing one
    // and reaches the missing module.
    const ProgramRun windows = nv::test::runProgram(program, {}, dir / "work", {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(windows.status, 2);
    EXPECT_EQ(windows.err, missing("libnorvakel_windows.so"));
    // No --into is given, so a result could appear beside the program; the listing below shows
    // that none did.
    const ProgramRun merge =
        nv::test::runProgram(program, {"merge", (dir / "nord").string(), (dir / "sued").string()}, dir / "work");
    EXPECT_EQ(merge.status, 1);
    EXPECT_EQ(merge.out, "");
    EXPECT_EQ(merge.err, missing("libnorvakel_desktop.so"));
    EXPECT_EQ(entries(program.parent_path()), std::vector<std::string>{"Norvakel_mergeTool"});
    // Compared with the status of the complete program and not with a fixed number, so the test
    // says only that the missing modules make no difference to the check.
    EXPECT_EQ(nv::test::runProgram(program, {"check", (dir / "nord").string()}, dir / "work").status,
              run({"check", (dir / "nord").string()}).status);
}

// Output that cannot be written ends the run with 1. A full device is told on
// standard error, a reader that has gone is not; a result made before the
// output failed stays, whole, where it was put.
TEST_F(CommandLine, OutputThatCannotBeWrittenEndsWithOne) {
    const std::string full = "Die Ausgabe kann nicht geschrieben werden: Der Datenträger ist voll.\n";
    const std::string nord = (dir / "nord").string(), sued = (dir / "sued").string();
    // The order of the cases counts: left is the listing of work after the case, and the runs
    // share one folder. The merge therefore expects voll.xlsx from the export before it beside its
    // own zu.
    const struct {
        std::vector<std::string> args;
        nv::test::Output output;
        std::string told;
        std::vector<std::string> left;
    } cases[] = {
        {{"--version"}, nv::test::Output::DeviceFull, full, {}},
        {{"--help"}, nv::test::Output::ClosedPipe, "", {}},
        {{"export", nord, "--output", "voll.xlsx"}, nv::test::Output::DeviceFull, full, {"voll.xlsx"}},
        {{"merge", nord, sued, "--into", "zu"}, nv::test::Output::ClosedPipe, "", {"voll.xlsx", "zu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun r = nv::test::runProgram(nv::test::programUnderTest(), c.args, dir / "work", {}, false, c.output);
        // The same status for all four, also where the export or the merge itself was complete.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.told);
        EXPECT_EQ(entries(dir / "work"), c.left);
    }
    // All 50 clients are there, so the folder kept after the closed pipe holds the whole merge and
    // not a part.
    EXPECT_EQ(nv::test::recordsIn(dir / "work/zu/kernDat.txt"), 50u);
}

// A path printed on standard output keeps to its line and is not shown as
// another name: its control characters, and bytes of a name that are not
// UTF-8, show as "�", as in the messages; umlauts stay as they are.
TEST_F(CommandLine, PrintedPathsShowControlCharactersAsReplacements) {
    // The name holds a line end and an escape sequence for the terminal. Both are allowed in a
    // file name on Linux, so the run succeeds, and only the printing has to deal with them.
    const ProgramRun merged = run({"merge", (dir / "nord").string(), (dir / "sued").string(), "--into", "neu\nzeile\x1b[2J"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_THAT(merged.out, StartsWith(nv::displayPath(dir / "work") + "/neu\uFFFDzeile\uFFFD[2J\n#Klienten:\t50\n"));
    // One line for the path and two for the counts; a line end printed from the name would make it
    // four.
    EXPECT_EQ(std::count(merged.out.begin(), merged.out.end(), '\n'), 3);
    // The first name also shows that the ending counts in capitals. In the third, FC alone is not
    // valid UTF-8, while C2 85 is valid but stands for a control character, so both are replaced.
    // In the last the literal is split after 9F, because the following e would otherwise be read
    // as another hex digit.
    const struct {
        std::string name, printed;
    } cases[] = {
        {"a\rb\tc.XLSX", "a\uFFFDb\uFFFDc.XLSX"},
        {"x\xff.xlsx", "x\uFFFD.xlsx"},
        {"M\xFCnchen\xC2\x85.xlsx", "M\uFFFDnchen\uFFFD.xlsx"},  // Latin-1, then U+0085 (a C1 control)
        {"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.xlsx", "Größe €.xlsx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const ProgramRun exported = run({"export", (dir / "nord").string(), "--output", c.name});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, nv::displayPath(dir / "work") + "/" + c.printed + "\n");
        // Only the printed form is changed; the file on disk keeps the exact bytes of the given
        // name.
        EXPECT_TRUE(fs::is_regular_file(dir / "work" / c.name));
    }
}

// --open hands the workbook to the desktop's opener; when none takes it, the
// window's notice says where it lies, and the export still succeeded.
TEST_F(CommandLine, OpensTheWorkbookOnlyWhenAsked) {
    // The log lies outside work, and both rounds append to it.
    const fs::path bin = dir / "bin", log = dir / "opened.txt";
    fs::create_directory(bin);
    // The exit status of the opener: 0 when it took the workbook, 3 as an example of a failure.
    for (const int verdict : {0, 3}) {
        SCOPED_TRACE(verdict);
        nv::test::writeBytes(bin / "xdg-open",
                             "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\nexit " + std::to_string(verdict) + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        const std::vector<std::string> env{"PATH=" + bin.string() + ":/usr/bin:/bin"};
        const std::string name = "v" + std::to_string(verdict) + ".xlsx";
        const std::string path = nv::displayPath(dir / "work" / name);

        // The same export without --open, under a name with a q in front, so that a call of the
        // opener could be told apart in the log.
        const ProgramRun quiet = run({"export", (dir / "nord").string(), "--output", "q" + name}, env);
        EXPECT_EQ(quiet.status, 0);
        const ProgramRun r = run({"export", (dir / "nord").string(), "--output", name, "--open"}, env);
        // The export itself succeeded, so the opener's failure changes only the message and not
        // the status.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, path + "\n");
        EXPECT_EQ(r.err, verdict == 0 ? ""
                                      : "Die Arbeitsmappe wurde gespeichert, aber kein Programm hat sie geöffnet.\n"
                                        "Sie liegt hier:\n" + path + "\n");
        EXPECT_THAT(nv::test::readBytes(log), EndsWith(path + "\n"));  // the quiet run opened nothing
    }
    // The whole log: one call in each round, in the order of the rounds, and none for the quiet
    // exports.
    EXPECT_EQ(nv::test::readBytes(log), nv::displayPath(dir / "work/v0.xlsx") + "\n" +
                                            nv::displayPath(dir / "work/v3.xlsx") + "\n");
}

// ------------------------------------------------------------------ handover

// The handover's key goes beside the program run from a folder of its own,
// never into the folder named with --into; zuordnung looks pseudonyms up in it.
class HandoverCommandLine : public CommandLine {
protected:
    // A copy in a folder of its own, because keys are written beside the program and would
    // otherwise end up in the build folder.
    fs::path program;
    void SetUp() override {
        // The base version makes the data sets and work; without this call the tests would find
        // neither.
        CommandLine::SetUp();
        program = dir / "prog/Norvakel_mergeTool";
        fs::create_directories(program.parent_path());
        nv::test::copyProgram(program);
    }
    // The counterpart of run for the copy. Tests here must use it, as keyFile looks beside the
    // copy only.
    ProgramRun runOwn(const std::vector<std::string>& args) { return nv::test::runProgram(program, args, dir / "work"); }
    // The key of the nth handover made today; the numbers count upwards from 1 in a folder that is
    // new for each test.
    fs::path keyFile(int n) const {
        return program.parent_path() / ("zuordnung-" + nv::dateStamp(todayHere()) + "_" + std::to_string(n) + ".txt");
    }
};

TEST_F(HandoverCommandLine, HandsOverAndLooksPseudonymsUpInItsKey) {
    std::vector<std::string> args{"weitergabe", (dir / "nord").string()};
    const auto triple = sued();
    args.insert(args.end(), triple.begin(), triple.end());
    args.insert(args.end(), {"--into", "Weitergabe"});
    const ProgramRun r = runOwn(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t episodes =
        nv::test::recordsIn(dir / "nord/betrDat.txt") + nv::test::recordsIn(dir / "sued/BETRDAT.TXT");
    // The summary is that of a merge with one more line, which tells where the key went.
    EXPECT_EQ(r.out, nv::displayPath(dir / "work/Weitergabe") + "\n#Klienten:\t50\n#Betreuungen:\t" +
                         std::to_string(episodes) + "\nZuordnung:\t" + nv::displayPath(keyFile(1)) + "\n");
    // The reminder goes to standard error although the run succeeded, so its presence is no sign
    // of a failure.
    EXPECT_EQ(r.err, "Die Zuordnung führt zu den Klienten zurück: sie bleibt in der Beratungsstelle und wird nie mit "
                     "der Weitergabe verschickt.\n");
    // The exact listing shows that the key is not among the files that are passed on.
    EXPECT_EQ(entries(dir / "work/Weitergabe"), (std::vector<std::string>{"betrDat.txt", "diagDat.txt", "kernDat.txt"}));
    EXPECT_EQ(mode(keyFile(1)), 0600u);

    // A client of the first data set and an episode of the second, by their key lines.
    const std::string key = nv::test::readBytes(keyFile(1));
    ASSERT_THAT(key, StartsWith("Norvakel_mergeTool Zuordnung 1\r\n"));
    // Finds the first entry of a kind from one data set. An entry holds the kind (K for a client,
    // B for an episode), the pseudonym, the folder's name and the client id, and for an episode
    // its own id as well.
    const auto entryOf = [&](const std::string& kind, const std::string& folder) {
        // Starts behind the first line, the heading, and steps from one CR LF to the next. Each
        // line must end in CR LF: after the last one the position equals the size and the loop
        // ends.
        for (std::size_t at = key.find("\r\n") + 2; at < key.size(); at = key.find("\r\n", at) + 2) {
            std::vector<std::string> fields;
            std::istringstream line(key.substr(at, key.find("\r\n", at) - at));
            for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
            if (fields[0] == kind && fields[2] == folder) return fields;
        }
        ADD_FAILURE() << kind << " " << folder;
        // Five empty fields, so that the tests' access up to index 4 stays within the vector after
        // this failure.
        return std::vector<std::string>(5);
    };
    const auto client = entryOf("K", "nord"), episode = entryOf("B", "sued");
    const std::string clientPseudonym = client[1], episodePseudonym = episode[1];
    // What the lookup must print: the pseudonym first, then the kind as a word, the folder and the
    // original ids.
    const std::string clientLine = client[1] + "\tKlient\tnord\t" + client[3] + "\n",
                      episodeLine = episode[1] + "\tBetreuung\tsued\t" + episode[3] + "\t" + episode[4] + "\n";
    // A client and an episode in one call; the answers come in the order of the arguments.
    const ProgramRun found = runOwn({"zuordnung", keyFile(1).string(), clientPseudonym, episodePseudonym});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, clientLine + episodeLine);
    EXPECT_EQ(found.err, "");
    // 1 is a positive number and thus a proper question, but no pseudonym in the key. It gets its
    // own line and status 3, and the next one is still looked up.
    const ProgramRun unknown = runOwn({"zuordnung", keyFile(1).string(), "1", clientPseudonym});
    EXPECT_EQ(unknown.status, 3);
    EXPECT_EQ(unknown.out, "1\tunbekannt\n" + clientLine);
    // Not a number at all, so this is wrong usage with status 2 and the hint, unlike the unknown
    // number above.
    const ProgramRun wrong = runOwn({"zuordnung", keyFile(1).string(), "x1"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "Norvakel_mergeTool: „x1“ ist kein Pseudonym; ein Pseudonym ist eine positive ganze Zahl\n" +
                             helpHint);
    // A lookup without any pseudonym counts as wrong usage too.
    EXPECT_EQ(runOwn({"zuordnung", keyFile(1).string()}).status, 2);

    // Given again, the key keeps every pseudonym: the second handover's files are those of the first.
    const ProgramRun again = runOwn({"weitergabe", (dir / "nord").string(), "--into", "W2", "--zuordnung",
                                     keyFile(1).string()});
    ASSERT_EQ(again.status, 0) << again.err;
    // Without the old key the same data gets new pseudonyms, so its files must differ from those
    // of the run before. This is the counter-check that the key makes the difference.
    const ProgramRun alone = runOwn({"weitergabe", (dir / "nord").string(), "--into", "W3"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_NE(nv::test::readBytes(dir / "work/W3/kernDat.txt"), nv::test::readBytes(dir / "work/W2/kernDat.txt"));
    const std::string w2 = nv::test::readBytes(dir / "work/W2/kernDat.txt");
    // The files are in Windows-1252, where the separating dot is one byte and not two as in UTF-8,
    // so the text must be converted before the search. The dots on both sides keep a longer number
    // from matching.
    EXPECT_NE(w2.find(nv::utf8ToCp1252("·" + clientPseudonym + "·")), std::string::npos);
    // The new key also keeps the entries of the second data set, although that was not part of
    // this run.
    EXPECT_EQ(nv::test::readBytes(keyFile(2)), key);  // the same entries, nothing new
}

TEST_F(HandoverCommandLine, RefusesAKeyFileThatDoesNotFitBeforeWritingAnything) {
    const std::string tag = "Norvakel_mergeTool Zuordnung 1\r\n";
    const std::string damaged =
        "Die Zeile ist beschädigt: eine Zeile der Zuordnung besteht aus „K“, Pseudonym, Ordner und Klientennummer "
        "oder aus „B“, Pseudonym, Ordner, Klientennummer und Betreuungsnummer, durch Tabulatoren getrennt; ein "
        "Pseudonym hat acht Ziffern.";
    const struct {
        const char* name;
        std::string content;
        int line;
        std::string reason;
    } cases[] = {
        {"not ours", "Klient\tPseudonym\r\n", 1,
         "Die Datei ist keine Zuordnung dieses Programms: ihre erste Zeile lautet nicht „Norvakel_mergeTool "
         "Zuordnung 1“."},
        {"empty", "", 1,
         "Die Datei ist keine Zuordnung dieses Programms: ihre erste Zeile lautet nicht „Norvakel_mergeTool "
         "Zuordnung 1“."},
        {"pseudonym too short", tag + "K\t12345678\tnord\t1\r\nK\t1234\tnord\t2\r\n", 3, damaged},
        {"episode without its number", tag + "B\t12345678\tnord\t1\r\n", 2, damaged},
        {"unknown escape", tag + "K\t12345678\tno\\xrd\t1\r\n", 2, damaged},
        {"pseudonym twice", tag + "K\t12345678\tnord\t1\r\nB\t23456789\tnord\t1\t1001\r\nB\t12345678\tnord\t1\t1003\r\n",
         4, "Das Pseudonym 12345678 steht schon in Zeile 2; jedes Pseudonym darf nur einmal vorkommen."},
        {"client twice", tag + "K\t12345678\tnord\t1\r\nK\t23456789\tnord\t1\r\n", 3,
         "Dieser Klient der Datenmenge „nord“ steht schon in Zeile 2."},
    };
    // Lies outside work and outside the program's folder, so that it does not show up in the
    // listings compared below.
    const fs::path file = dir / "alt.txt";
    const auto besideProgram = entries(program.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nv::test::writeBytes(file, c.content);
        // The handover and the lookup share this text; the handover adds only its last line, that
        // nothing was changed.
        const std::string told = c.reason + "\nDatei: " + nv::displayPath(file) + "\nZeile: " + std::to_string(c.line) + "\n";
        const ProgramRun r = runOwn({"weitergabe", (dir / "nord").string(), "--into", "W", "--zuordnung", file.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, told + "Nichts wurde verändert\n");
        EXPECT_TRUE(fs::is_empty(dir / "work"));
        // No new key either: a refused handover must not leave one that belongs to no files.
        EXPECT_EQ(entries(program.parent_path()), besideProgram);
        // In some cases 12345678 stands in a proper line before the damaged one. The lookup still
        // gives no answer, as a key is accepted whole or not at all.
        const ProgramRun lookUp = runOwn({"zuordnung", file.string(), "12345678"});
        EXPECT_EQ(lookUp.status, 1);
        EXPECT_EQ(lookUp.out, "");
        EXPECT_EQ(lookUp.err, told);
    }
}

}  // namespace
