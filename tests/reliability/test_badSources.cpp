// Bad sources fed to the merge and to the export alike: files that are not
// regular, that change while they are read, that exhaust memory, and folders
// and leftovers that once misled the day's numbering. Every case runs both on
// the same faulty data set and checks what the user is told (the file, and the
// line where there is one), that no result is left behind, and that no source
// file has changed by a single byte.
//
// Each run happens in a child process, so that a case can take away the
// superuser's rights (file permissions do not bind the superuser), cap the
// size of files the way a full disk does or cap the memory, without touching
// the test process; a run that hangs is ended after two minutes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "export/ui/exportMessage.h"
#include "merge/mergeEngine.h"
#include "merge/ui/mergeMessage.h"
#include "support/tempFolder.h"
#include "ui/programContext.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::EndsWith;
using testing::HasSubstr;

constexpr year_month_day today{year{2026}, March, day{5}};
constexpr uid_t unprivileged = 65534;  // "nobody"
const std::string sep = "\xB7";

// One data set as files; the paths are what the user picked.
struct DataSet {
    fs::path folder, kernDat, betrDat, diagDat;
    std::vector<fs::path> paths() const { return {betrDat, diagDat, kernDat}; }
};

DataSet generated(const fs::path& folder, std::uint64_t seed, std::size_t clients = 20) {
    nv::GeneratorOptions options;
    options.clients = clients;
    options.seed = seed;
    if (auto failure = nv::generateDataSet(folder, options)) ADD_FAILURE() << failure->message();
    return {folder, folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

// Replaces line number `line` (1-based, lines ended by CR LF) of a file.
void replaceLine(const fs::path& file, std::size_t line, const std::string& bytes) {
    std::string text = nv::test::readBytes(file);
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) start = text.find("\r\n", start) + 2;
    const std::size_t end = text.find("\r\n", start);
    text.replace(start, end - start, bytes);
    nv::test::writeBytes(file, text);
}

// How a run is confined.
enum class Confine { None, Unprivileged, FileSizeCap, MemoryCap };

// The address space the process uses now, in bytes.
std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    for (std::size_t kib; status >> key;)
        if (key == "VmSize:" && status >> kib) return kib * 1024;
    return 0;
}

// The sanitizers reserve terabytes of address space and end the process on an
// allocation failure instead of throwing std::bad_alloc: no memory cap there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryCapWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryCapWorks = false;
#else
constexpr bool memoryCapWorks = true;
#endif
#else
constexpr bool memoryCapWorks = true;
#endif

// What the window shows after a run: 'I'nformation, 'W'arning, 'E'rror, or '-' for no message.
char iconLetter(nv::UiSeam::Icon icon) {
    return icon == nv::UiSeam::Icon::Information ? 'I' : icon == nv::UiSeam::Icon::Warning ? 'W' : 'E';
}

struct Told {
    bool ok = false;
    char icon = '-';
    std::string message;
};

// What one run of the merge or the export gave: success, and the message.
struct ChildRun {
    bool ran = false;       // the child ended normally and reported
    bool skipped = false;   // rights could not be dropped
    bool ok = false;
    char icon = '-';
    std::string message;
};

ChildRun inChild(Confine confine, std::size_t memoryHeadroom, const std::function<Told()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        char verdict = 'n';
        std::string text;
        bool go = true;
        if (confine == Confine::Unprivileged && ::geteuid() == 0)
            go = ::setgroups(0, nullptr) == 0 && ::setgid(unprivileged) == 0 && ::setuid(unprivileged) == 0;
        if (confine == Confine::FileSizeCap) {
            // Writes beyond the cap fail with EFBIG, as on a full disk, instead of killing the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{48 * 1024, 48 * 1024};
            go = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
        }
        if (confine == Confine::MemoryCap) {
            const std::size_t cap = addressSpaceInUse() + memoryHeadroom;
            const rlimit limit{cap, cap};
            go = memoryCapWorks && cap > memoryHeadroom && ::setrlimit(RLIMIT_AS, &limit) == 0;
        }
        ::alarm(120);  // a run that hangs, say on a FIFO, ends here
        if (!go) verdict = 's';
        else {
            const Told told = body();
            verdict = told.ok ? 'y' : 'n';
            text = told.icon + told.message;
        }
        std::string out = verdict + text;
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.empty();
    if (!run.ran) return run;
    run.skipped = in[0] == 's';
    run.ok = in[0] == 'y';
    if (run.skipped) return run;
    run.icon = in.size() > 1 ? in[1] : '?';
    run.message = in.size() > 1 ? in.substr(2) : std::string();
    return run;
}

struct MergeUi : nv::mergeProgress {
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int) override {}
    void setProgress(int) override {}
};

struct ExportUi : nv::ExportProgress {
    void showProgress(std::string_view, bool) override {}
    void showStatus(std::string_view) override {}
    void presentWorkbook(const fs::path&) override {}
};

// The number of rows openpyxl finds on each sheet of a workbook: "name rows" a line.
std::map<std::string, int> sheetRows(const fs::path& xlsx) {
    const auto out = xlsx.parent_path().parent_path() / "rows.txt";
    const std::string command = "/usr/bin/python3 -c \"import openpyxl,sys\n"
                                "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                                "for ws in wb.worksheets: print(ws.title, ws.max_row)\" '" +
                                xlsx.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "openpyxl cannot read " << xlsx;
    std::map<std::string, int> rows;
    std::ifstream in(out);
    std::string name;
    for (int n; in >> name >> n;) rows[name] = n;
    return rows;
}

std::size_t records(const fs::path& p) { return nv::countRecords(p).records; }

// A file's length and a 64-bit FNV-1a hash of its bytes, read in blocks so
// that a file of hundreds of MB needs no more memory than one block.
std::string fingerprint(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::uint64_t hash = 14695981039346656037u, length = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) * 1099511628211u;
        length += static_cast<std::uint64_t>(in.gcount());
    }
    return std::to_string(length) + ":" + std::to_string(hash);
}

// What a case expects of one engine: refused with these texts at this line
// (0: the message names no line), or accepted.
struct Expect {
    bool refused = false;
    std::vector<std::string> shown;
    std::size_t line = 0;
    fs::path DataSet::*file = nullptr;  // the file the message names; null: see `named`
};
Expect accepted() { return {}; }
Expect refused(fs::path DataSet::*file, std::size_t line, std::vector<std::string> shown) {
    return {true, std::move(shown), line, file};
}

struct Case {
    const char* name;
    // Spoils the second data set or the folders, in place or by changing the paths.
    std::function<void(DataSet&, fs::path& program, fs::path& output)> spoil;
    Expect merge, exportToo;
    Confine confine = Confine::None;
    std::vector<std::string> namedInstead = {};  // the message names these instead of a data-set file
    std::size_t memoryHeadroom = 0;              // MemoryCap: bytes beyond what the process uses at the start
    // Runs in the child before the merge or export, for a case that acts while it runs.
    std::function<void(const DataSet&)> meanwhile = {};
    fs::path DataSet::*changedMeanwhile = nullptr;  // the source file that `meanwhile` changes
    std::string notShown = {};                      // text that no message may show
    std::string summaryShows = {};                  // what the merge's summary names
};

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
    std::string text = nv::test::readBytes(file);
    std::replace(text.begin(), text.end(), sep[0], ';');
    nv::test::writeBytes(file, text);
}

// Leaves line 1 of kernDat as it is and makes line 2 `bytes` NUL bytes long
// without a line end; sparse, so that it costs no disk space.
void makeLongSecondLine(const DataSet& s, std::size_t bytes) {
    std::string text = nv::test::readBytes(s.kernDat);
    text.resize(text.find("\r\n") + 2);
    nv::test::writeBytes(s.kernDat, text);
    fs::resize_file(s.kernDat, text.size() + bytes);
}

class BadSources : public testing::Test {
protected:
    nv::test::TempFolder dir;
};

TEST_F(BadSources, MergeAndExportRefuseCleanlyOrCarryOn) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string unreadable = "Die Datei kann nicht geöffnet werden. Keine Berechtigung.";
    const std::string notAnId = " ist keine ganze Zahl.";
    const Case cases[] = {
        {"FIFO instead of a file",
         [](DataSet& s, auto&, auto&) { ASSERT_EQ(::mkfifo((s.diagDat = s.folder / "pipe.txt").c_str(), 0600), 0); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde eine benannte Pipe (FIFO) gewählt, keine gewöhnliche Datei."})},
        {"fields separated by semicolons, as kernDat",
         [](DataSet& s, auto&, auto&) { separateBySemicolons(s.kernDat); },
         refused(&DataSet::kernDat, 1, {"Die als kernDat gewählte Datei ist keine Datenmengen-Datei: ihre erste Zeile "
                                        "enthält kein Feldtrennzeichen „·“."}),
         refused(&DataSet::kernDat, 1, {"Die als kernDat gewählte Datei ist keine Datenmengen-Datei"}),
         Confine::None, {}, 0, {}, nullptr, ";"},
        {"fields separated by semicolons, as betrDat",
         [](DataSet& s, auto&, auto&) { separateBySemicolons(s.betrDat); },
         refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Datenmengen-Datei"}),
         refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Datenmengen-Datei"}),
         Confine::None, {}, 0, {}, nullptr, ";"},
        {"line longer than 64 MiB, memory capped",
         [](DataSet& s, auto&, auto&) { makeLongSecondLine(s, std::size_t{384} << 20); },
         refused(&DataSet::kernDat, 2, {"Die Zeile ist länger als 67.108.864 Zeichen"}),
         refused(&DataSet::kernDat, 2, {"Die Zeile ist länger als 67.108.864 Zeichen"}),
         Confine::MemoryCap, {}, std::size_t{256} << 20},
        {"memory runs out",
         [](DataSet& s, auto&, auto&) { makeLongSecondLine(s, std::size_t{40} << 20); },
         refused(nullptr, 0, {"Der Arbeitsspeicher reicht für die Zusammenführung nicht aus."}),
         refused(nullptr, 0, {"Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus."}),
         Confine::MemoryCap, {}, std::size_t{32} << 20},
        {"source grows while it is read",
         [](DataSet&, auto&, auto&) {},
         refused(&DataSet::betrDat, 0, {"Die Datei wurde während des Lesens verändert."}),
         refused(&DataSet::betrDat, 0, {"Die Datei wurde während des Lesens verändert."}),
         Confine::None, {}, 0,
         [](const DataSet& s) {
             // A writer adds a cut record after each of the first three blocks read from betrDat.
             nv::observeBlockReads([betrDat = s.betrDat, added = 0](const fs::path& read) mutable {
                 if (read == betrDat && added++ < 3) appendCutRecord(betrDat);
             });
         },
         &DataSet::betrDat},
        {"program folder name not UTF-8",
         [](DataSet&, fs::path& program, fs::path& output) {
             fs::create_directory(program = program.parent_path() / "prog-M\xFCnchen");
             fs::create_directory(output = output.parent_path() / "out-M\xFCnchen");
         },
         accepted(), accepted(), Confine::None, {}, 0, {}, nullptr, {}, "/prog-München/mergedDB-05032026_1\r"},
        {"leftover with a huge number",
         [](DataSet&, fs::path& program, fs::path& output) {
             fs::create_directory(program / "mergedDB-05032026_99999999999999999999 (Kopie)");
             nv::test::writeBytes(output / "export-05032026_999999999999 (Kopie).xlsx", "x");
         },
         accepted(), accepted()},
        {"care record too wide for the evaluation sheet",
         [](DataSet& s, auto&, auto&) {
             std::string record = "5";
             for (int i = 2; i <= 16384; ++i) record += sep + "f";
             replaceLine(s.betrDat, 2, record);
         },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.384 Felder; in der Tabelle „Auswertung“ fasst eine Zeile "
                                        "höchstens 16.370 Felder einer Betreuung."})},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir / c.name;
        fs::path program = root / "prog", output = root / "out";
        fs::create_directories(program);
        fs::create_directories(output);
        const DataSet first = generated(root / "a", 1);
        DataSet second = generated(root / "b", 2);
        c.spoil(second, program, output);
        const auto entries = [](const fs::path& folder) {
            return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
        };
        const auto programEntries = entries(program), outputEntries = entries(output);
        if (c.confine == Confine::Unprivileged && ::geteuid() == 0) {
            ASSERT_EQ(::lchown(root.c_str(), unprivileged, unprivileged), 0);
            for (const auto& e : fs::recursive_directory_iterator(root))
                ASSERT_EQ(::lchown(e.path().c_str(), unprivileged, unprivileged), 0);
        }

        std::map<fs::path, std::string> before;
        for (const auto& set : {first, second})
            for (const auto& p : set.paths())
                if (fs::is_regular_file(p)) {
                    const auto perms = fs::status(p).permissions();
                    fs::permissions(p, fs::perms::owner_read, fs::perm_options::add);
                    before[p] = fingerprint(p);
                    fs::permissions(p, perms);
                }

        std::vector<fs::path> sources = first.paths();
        for (const auto& p : second.paths()) sources.push_back(p);
        const ChildRun merged = inChild(c.confine, c.memoryHeadroom, [&] {
            if (c.meanwhile) c.meanwhile(second);
            MergeUi ui;
            const auto outcome = nv::mergeDataSets(sources, program, today, ui);
            const auto shown = nv::mergeMessage(outcome);
            return Told{!outcome.failure, iconLetter(shown.icon), shown.text.toStdString()};
        });
        const ChildRun exported = inChild(c.confine, c.memoryHeadroom, [&] {
            if (c.meanwhile) c.meanwhile(second);
            ExportUi ui;
            const auto outcome =
                nv::buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, output, today, ui);
            if (!outcome.failure) return Told{true, '-', {}};
            const auto shown = nv::exportFailureMessage(*outcome.failure);
            return Told{false, iconLetter(shown.icon), shown.text.toStdString()};
        });
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_regular_file(second.kernDat)) fs::permissions(second.kernDat, fs::perms::owner_read, fs::perm_options::add);

        ASSERT_TRUE(merged.ran) << "the merge crashed or hung";
        ASSERT_TRUE(exported.ran) << "the export crashed or hung";
        if (merged.skipped || exported.skipped) {
            std::cout << "[ skipped  ] " << c.name << ": rights could not be dropped\n";
            continue;
        }
        std::cout << "[ case     ] " << c.name << "\n  merge:  " << merged.icon << ' '
                  << (merged.ok ? "ok" : merged.message) << "\n  export: " << exported.icon << ' '
                  << (exported.ok ? "ok" : exported.message) << "\n";

        // The merge warns, the export shows an error; a finished merge shows its summary.
        const auto check = [&](const char* what, const ChildRun& run, const Expect& expect, const fs::path& folder,
                               std::ptrdiff_t entriesBefore, std::size_t namedIndex, char refusedIcon,
                               char acceptedIcon) {
            SCOPED_TRACE(what);
            const auto added = entries(folder) - entriesBefore;
            if (!c.notShown.empty()) {
                EXPECT_THAT(run.message, testing::Not(HasSubstr(c.notShown)));
            }
            if (!expect.refused) {
                EXPECT_TRUE(run.ok) << run.message;
                EXPECT_EQ(run.icon, acceptedIcon);
                EXPECT_EQ(added, 1) << "one result in " << folder;
                return;
            }
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.icon, refusedIcon);
            EXPECT_THAT(run.message, EndsWith("\rNichts wurde verändert"));
            EXPECT_EQ(added, 0) << "something left behind in " << folder;
            for (const auto& part : expect.shown) EXPECT_THAT(run.message, HasSubstr(part));
            if (expect.file) {
                EXPECT_THAT(run.message, HasSubstr("Datei: " + nv::displayPath(second.*expect.file)));
            } else if (!c.namedInstead.empty()) {
                EXPECT_THAT(run.message, HasSubstr(c.namedInstead.at(namedIndex)));
            } else {
                EXPECT_THAT(run.message, testing::Not(HasSubstr("Datei: ")));
            }
            if (expect.line > 0) {
                EXPECT_THAT(run.message, HasSubstr("\rZeile: " + std::to_string(expect.line)));
            } else {
                EXPECT_THAT(run.message, testing::Not(HasSubstr("Zeile: ")));
            }
        };
        check("merge", merged, c.merge, program, programEntries, 0, 'W', 'I');
        check("export", exported, c.exportToo, output, outputEntries, 1, 'E', '-');
        if (!c.summaryShows.empty()) {
            EXPECT_THAT(merged.message, HasSubstr(c.summaryShows));
        }

        for (const auto& [p, bytes] : before) {
            if (!c.changedMeanwhile || p != second.*c.changedMeanwhile) {
                EXPECT_EQ(fingerprint(p), bytes) << p << " has changed";
            }
        }

        // What was accepted is all there.
        if (merged.ok) {
            const fs::path result = program / "mergedDB-05032026_1";
            EXPECT_EQ(records(result / "kernDat.txt"), records(first.kernDat) + records(second.kernDat));
            EXPECT_EQ(records(result / "betrDat.txt"), records(first.betrDat) + records(second.betrDat));
            EXPECT_EQ(records(result / "diagDat.txt"), records(first.diagDat) + records(second.diagDat));
        }
        if (exported.ok) {
            const auto rows = sheetRows(output / "export-05032026_1.xlsx");
            const auto dataRows = [](std::size_t n) { return n == 0 ? 1 : static_cast<int>(n) + 3; };
            EXPECT_EQ(rows.at("KernDat"), dataRows(records(second.kernDat)));
            EXPECT_EQ(rows.at("BetrDat"), dataRows(records(second.betrDat)));
            EXPECT_EQ(rows.at("DiagDat"), dataRows(records(second.diagDat)));
        }
    }
}

}  // namespace

namespace {

// Results go beside the program also when its folder's name is not valid
// UTF-8: a copy of this test, run from such a folder, tells its program folder.
TEST(ProgramFolder, IsTheExecutablesFolderWithTheBytesOfItsName) {
    if (const char* answer = std::getenv("NV_TELL_PROGRAM_FOLDER")) {
        nv::test::writeBytes(answer, nv::programFolder().native());
        return;
    }
    nv::test::TempFolder dir;
    const fs::path folder = fs::canonical(dir.path()) / "prog-M\xFCnchen";
    fs::create_directory(folder);
    fs::copy_file("/proc/self/exe", folder / "copy");
    const std::string command = "NV_TELL_PROGRAM_FOLDER='" + (dir / "answer").string() + "' '" +
                                (folder / "copy").string() + "' --gtest_filter='ProgramFolder.*' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(nv::test::readBytes(dir / "answer"), folder.native());
}

}  // namespace
