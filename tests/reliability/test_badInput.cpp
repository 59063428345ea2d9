// Bad inputs fed to the merge and to the export alike. Every case runs both on
// the same faulty data set and checks what the user is told (the file, and the
// line where there is one), that no result is left behind, and that no source
// file has changed by a single byte.
//
// Each run happens in a child process, so that a case can take away the
// superuser's rights (file permissions do not bind the superuser) or cap the
// size of files the way a full disk does, without touching the test process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "merge/mergeEngine.h"
#include "support/tempFolder.h"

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
enum class Confine { None, Unprivileged, FileSizeCap };

// What one run of the merge or the export gave: success, and the message.
struct ChildRun {
    bool ran = false;       // the child ended normally and reported
    bool skipped = false;   // rights could not be dropped
    bool ok = false;
    std::string message;
};

ChildRun inChild(Confine confine, const std::function<std::pair<bool, std::string>()>& body) {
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
        if (!go) verdict = 's';
        else {
            const auto [ok, message] = body();
            verdict = ok ? 'y' : 'n';
            text = message;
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
    run.message = in.substr(1);
    return run;
}

struct MergeUi : nv::mergeProgress, nv::MessageSink {
    std::string last;
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int) override {}
    void setProgress(int) override {}
    void showMessage(Icon, const std::string& text) override { last = text; }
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
    // Spoils the second data set (or the folders); returns paths to use instead, if any.
    std::function<void(DataSet&, const fs::path& program, const fs::path& output)> spoil;
    Expect merge, exportToo;
    Confine confine = Confine::None;
    std::vector<std::string> namedInstead = {};  // the message names these instead of a data-set file
};

class BadInput : public testing::Test {
protected:
    nv::test::TempFolder dir;
};

TEST_F(BadInput, MergeAndExportRefuseCleanlyOrCarryOn) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string unreadable = "Die Datei kann nicht geöffnet werden. Keine Berechtigung.";
    const std::string notAnId = " ist keine ganze Zahl.";
    const Case cases[] = {
        {"missing file",
         [](DataSet& s, auto&, auto&) { s.betrDat = s.folder / "fehlt.txt"; },
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."}),
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."})},
        {"folder instead of a file",
         [](DataSet& s, auto&, auto&) { fs::create_directory(s.diagDat = s.folder / "ordner.txt"); },
         refused(&DataSet::diagDat, 0, {"Das ist ein Ordner, keine Datei."}),
         refused(&DataSet::diagDat, 0, {"Das ist ein Ordner, keine Datei."})},
        {"no read permission",
         [](DataSet& s, auto&, auto&) { fs::permissions(s.kernDat, fs::perms::none); },
         refused(&DataSet::kernDat, 0, {unreadable}), refused(&DataSet::kernDat, 0, {unreadable}),
         Confine::Unprivileged},
        {"empty file", [](DataSet& s, auto&, auto&) { nv::test::writeBytes(s.kernDat, ""); }, accepted(), accepted()},
        {"binary garbage",
         [](DataSet& s, auto&, auto&) {
             std::mt19937 random(6);
             std::string bytes(8192, '\0');
             for (char& b : bytes) b = static_cast<char>(random());
             bytes.front() = '\0';  // so that the first client id is surely no number
             bytes.back() = 'x';    // and the last line holds something
             nv::test::writeBytes(s.betrDat, bytes);
         },
         refused(&DataSet::betrDat, 1, {"Die Klientennummer (Feld 1) „", notAnId}), accepted()},
        {"UTF-8 byte-order mark",
         [bom](DataSet& s, auto&, auto&) { nv::test::writeBytes(s.kernDat, bom + nv::test::readBytes(s.kernDat)); },
         refused(&DataSet::kernDat, 1, {"Die Datei beginnt mit der Kennung einer UTF-8-Textdatei (Byte-Order-Mark)."}),
         refused(&DataSet::kernDat, 1, {"Die Datei beginnt mit der Kennung einer UTF-8-Textdatei (Byte-Order-Mark)."})},
        {"record of 1 MB",
         [](DataSet& s, auto&, auto&) {
             replaceLine(s.kernDat, 2, sep + "2" + sep + std::string(1 << 20, 'x'));
         },
         accepted(),
         refused(&DataSet::kernDat, 2, {"Ein Feld der Zeile hat 1.048.576 Zeichen; eine Zelle fasst höchstens 32.767 Zeichen."})},
        {"only CR line ends",
         [](DataSet& s, auto&, auto&) {
             for (const auto& p : s.paths()) {
                 std::string text = nv::test::readBytes(p), out;
                 for (char c : text)
                     if (c != '\n') out += c;
                 nv::test::writeBytes(p, out);
             }
         },
         accepted(), accepted()},
        {"lone LF in a record",
         [](DataSet& s, auto&, auto&) {
             std::string text = nv::test::readBytes(s.kernDat);
             text.insert(text.find(sep, text.find(sep, text.find(sep) + 1) + 1) + 1, "Zeilen\numbruch");
             nv::test::writeBytes(s.kernDat, text);
         },
         accepted(), accepted()},
        {"client id not an integer",
         [](DataSet& s, auto&, auto&) { replaceLine(s.betrDat, 3, "12a" + sep + "B"); },
         refused(&DataSet::betrDat, 3, {"Die Klientennummer (Feld 1) „12a“" + notAnId}), accepted()},
        {"client id empty",
         [](DataSet& s, auto&, auto&) { replaceLine(s.diagDat, 2, sep + "B"); },
         refused(&DataSet::diagDat, 2, {"Die Klientennummer (Feld 1) „“" + notAnId}), accepted()},
        {"client id out of range",
         [](DataSet& s, auto&, auto&) { replaceLine(s.kernDat, 1, sep + "99999999999" + sep + "Name"); },
         refused(&DataSet::kernDat, 1, {"„99999999999“ liegt außerhalb des Zahlenbereichs"}), accepted()},
        {"more columns than a sheet holds",
         [](DataSet& s, auto&, auto&) {
             // The export leaves out field 192 (memoB): one field more than a sheet holds after that.
             std::string record = "5";
             for (int i = 2; i <= 16386; ++i) record += sep + "f";
             replaceLine(s.betrDat, 2, record);
         },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.386 Felder; ihr Feld 16.386 käme in Spalte 16.385, eine "
                                        "Tabelle fasst höchstens 16.384 Spalten."})},
        {"more rows than a sheet holds",
         [](DataSet& s, auto&, auto&) {
             // The data go from row 4 on: line 1,048,574 is the first that no longer fits.
             const std::string record = "1" + sep + "B1" + sep + "x";
             nv::test::writeBytes(s.diagDat, record + std::string(1048572, '\r') + "\r" + record + "\r");
         },
         refused(&DataSet::diagDat, 2, {"Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 1)."}),
         refused(&DataSet::diagDat, 1048574, {"Die Datei hat mehr Zeilen, als eine Tabelle fasst: diese Zeile käme "
                                              "in Tabellenzeile 1.048.577; eine Tabelle fasst höchstens 1.048.576 Zeilen."})},
        {"read-only program folder",
         [](DataSet&, const fs::path& program, const fs::path& output) {
             fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(output, fs::perms::owner_read | fs::perms::owner_exec);
         },
         refused(nullptr, 0, {"Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. Keine Berechtigung."}),
         refused(nullptr, 0, {"Die Arbeitsmappe kann nicht angelegt werden. Keine Berechtigung."}),
         Confine::Unprivileged, {"/prog/mergedDB-05032026_1\r", "/out/export-05032026_1.xlsx"}},
        {"disk fills while writing",
         [](DataSet& s, auto&, auto&) { s = generated(s.folder, 2, 300); },
         refused(nullptr, 0, {"Die Datei kann nicht geschrieben werden. Die Datei würde größer, als der Datenträger "
                              "oder das System zulässt."}),
         refused(nullptr, 0, {"Die Arbeitsmappe konnte nicht geschrieben werden. "}),
         Confine::FileSizeCap, {"/prog/mergedDB-05032026_1/", "/out/export-05032026_1.xlsx"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = dir / c.name;
        const fs::path program = root / "prog", output = root / "out";
        fs::create_directories(program);
        fs::create_directories(output);
        const DataSet first = generated(root / "a", 1);
        DataSet second = generated(root / "b", 2);
        c.spoil(second, program, output);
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
                    before[p] = nv::test::readBytes(p);
                    fs::permissions(p, perms);
                }

        std::vector<fs::path> sources = first.paths();
        for (const auto& p : second.paths()) sources.push_back(p);
        const ChildRun merged = inChild(c.confine, [&] {
            MergeUi ui;
            const bool ok = nv::mergeDataSets(sources, program, today, ui, ui);
            return std::make_pair(ok, ui.last);
        });
        const ChildRun exported = inChild(c.confine, [&] {
            ExportUi ui;
            const auto outcome =
                nv::buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, output, today, ui);
            return std::make_pair(!outcome.failure, outcome.failure ? outcome.failure->message() : std::string());
        });
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_regular_file(second.kernDat)) fs::permissions(second.kernDat, fs::perms::owner_read, fs::perm_options::add);

        ASSERT_TRUE(merged.ran) << "the merge crashed";
        ASSERT_TRUE(exported.ran) << "the export crashed";
        if (merged.skipped || exported.skipped) {
            std::cout << "[ skipped  ] " << c.name << ": rights could not be dropped\n";
            continue;
        }
        std::cout << "[ case     ] " << c.name << "\n  merge:  " << (merged.ok ? "ok" : merged.message)
                  << "\n  export: " << (exported.ok ? "ok" : exported.message) << "\n";

        const auto check = [&](const char* what, const ChildRun& run, const Expect& expect, const fs::path& folder,
                               std::size_t namedIndex) {
            SCOPED_TRACE(what);
            const auto left = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
            if (!expect.refused) {
                EXPECT_TRUE(run.ok) << run.message;
                EXPECT_EQ(left, 1) << "one result in " << folder;
                return;
            }
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(left, 0) << "something left behind in " << folder;
            for (const auto& part : expect.shown) EXPECT_THAT(run.message, HasSubstr(part));
            if (expect.file) {
                EXPECT_THAT(run.message, HasSubstr("Datei: " + nv::displayPath(second.*expect.file)));
            } else {
                EXPECT_THAT(run.message, HasSubstr(c.namedInstead.at(namedIndex)));
            }
            if (expect.line > 0) {
                EXPECT_THAT(run.message, HasSubstr("\rZeile: " + std::to_string(expect.line)));
            } else {
                EXPECT_THAT(run.message, testing::Not(HasSubstr("Zeile: ")));
            }
        };
        check("merge", merged, c.merge, program, 0);
        if (c.merge.refused) {
            EXPECT_THAT(merged.message, EndsWith("\rNichts wurde verändert"));
        }
        check("export", exported, c.exportToo, output, 1);

        for (const auto& [p, bytes] : before) EXPECT_EQ(nv::test::readBytes(p), bytes) << p << " has changed";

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
