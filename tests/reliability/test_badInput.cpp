// Bad inputs fed to the merge and to the export alike. Every case runs both on
// the same faulty data set and checks what the user is told (the file, and the
// line where there is one), that no result is left behind, and that no source
// file has changed by a single byte.
//
// Each run happens in a child process, so that a case can take away the
// superuser's rights (file permissions do not bind the superuser), cap the
// size of files the way a full disk does, let a hostile user act in the middle
// of a run, start two runs at once, or kill a run at a random moment, without
// touching the test process. Beyond what each case expects, every case checks
// that no file outside the results has changed or appeared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "export/ui/exportMessage.h"
#include "merge/mergeEngine.h"
#include "merge/ui/mergeMessage.h"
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

// What the window shows after a run: 'I'nformation, 'W'arning, 'E'rror, or '-' for no message.
char iconLetter(nv::UiSeam::Icon icon) {
    return icon == nv::UiSeam::Icon::Information ? 'I' : icon == nv::UiSeam::Icon::Warning ? 'W' : 'E';
}

struct Told {
    bool ok = false;
    char icon = '-';
    std::string message;
    fs::path result = {};  // the published folder or workbook of a run that succeeded
};

// What one run of the merge or the export gave: success, and the message.
struct ChildRun {
    bool ran = false;       // the child ended normally and reported
    bool skipped = false;   // rights could not be dropped
    bool ok = false;
    char icon = '-';
    std::string message;
    fs::path result;
};

struct Child {
    pid_t pid = -1;
    int pipe = -1;
};

Child startChild(Confine confine, const std::function<Told()>& body) {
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
            const Told told = body();
            verdict = told.ok ? 'y' : 'n';
            text = told.icon + told.result.string() + '\n' + told.message;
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
    return {pid, fds[0]};
}

ChildRun finishChild(Child child) {
    if (child.pid < 0) return {};
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.pipe, buffer, sizeof buffer)) > 0;)
        in.append(buffer, static_cast<std::size_t>(n));
    ::close(child.pipe);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ChildRun run;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.empty();
    if (!run.ran) return run;
    run.skipped = in[0] == 's';
    run.ok = in[0] == 'y';
    if (run.skipped) return run;
    run.icon = in.size() > 1 ? in[1] : '?';
    const std::size_t end = in.find('\n', 2);
    if (end == std::string::npos) return run;
    run.result = in.substr(2, end - 2);
    run.message = in.substr(end + 1);
    return run;
}

// The windows' stand-ins; `midway` runs once the run has written part of its result.
struct MergeUi : nv::mergeProgress {
    std::function<void()> midway;
    void showStatus(const std::string&) override {}
    void startProgress(int) override {}
    void markDataSet(int i) override {
        if (i == 2 && midway) midway();
    }
    void setProgress(int) override {}
};

struct ExportUi : nv::ExportProgress {
    std::function<void()> midway;
    void showProgress(std::string_view status, bool) override {
        if (status == "schreibe BetrDat" && midway) midway();
    }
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

// Where a run's folders lie, for the hooks of a case.
struct Folders {
    fs::path program, output;
    fs::path root() const { return program.parent_path(); }
};

struct Case {
    const char* name;
    // Spoils the second data set (or the folders); returns paths to use instead, if any.
    std::function<void(DataSet&, const fs::path& program, const fs::path& output)> spoil;
    Expect merge, exportToo;
    Confine confine = Confine::None;
    std::vector<std::string> namedInstead = {};  // the message names these instead of a data-set file
    // Runs inside each run once part of its result is written.
    std::function<void(const Folders&)> midway = {};
    // Checks what only this case can tell, after both engines ran.
    std::function<void(const Folders&, const ChildRun& merge, const ChildRun& exported)> after = {};
    int runsAtOnce = 1;  // runs of each engine started together
    int kills = 0;       // runs of each engine killed at a random moment instead of one run
};

// A hostile user of the program folder, acting once: a process of its own,
// without the superuser's rights where the test has them.
void asAttacker(const std::function<void()>& act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(unprivileged) == 0 &&
                                                  ::setuid(unprivileged) == 0);
        bool acted = false;
        try {
            if (dropped) act();
            acted = dropped;
        } catch (...) {
        }
        ::_exit(acted ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The scene of an attack: both result folders writable by everyone (as on a
// shared drive), the user's own private file in a folder of their own, and the
// attacker's file and folder, open to everyone.
void openToEveryone(DataSet&, const fs::path& program, const fs::path& output) {
    const fs::path root = program.parent_path();
    for (const auto& p : {root.parent_path(), root})
        fs::permissions(p, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    for (const auto& p : {program, output}) fs::permissions(p, fs::perms::all);
    fs::create_directory(root / "private");
    fs::permissions(root / "private", fs::perms::owner_all);
    nv::test::writeBytes(root / "private" / "other.txt", "the user's own letter");
    fs::permissions(root / "private" / "other.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root / "attacker");
    fs::permissions(root / "attacker", fs::perms::all);
    nv::test::writeBytes(root / "attacker" / "file.txt", "the attacker's file");
    fs::permissions(root / "attacker" / "file.txt", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                      fs::perms::others_exec));
}

bool isSymlink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

// Every regular file below folder, with its bytes; links are not followed.
std::map<fs::path, std::string> filesBelow(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink()) {
            const auto perms = fs::status(e.path()).permissions();
            fs::permissions(e.path(), fs::perms::owner_read, fs::perm_options::add);
            files[e.path()] = nv::test::readBytes(e.path());
            fs::permissions(e.path(), perms);
        }
    return files;
}

// The day's results in folder: real entries, not links, named with prefix.
int resultsIn(const fs::path& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (!isSymlink(e.path()) && e.path().filename().string().starts_with(prefix)) ++n;
    return n;
}

// Hidden folders left in folder: staging folders that a run did not take away.
std::vector<std::string> hiddenFolders(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".") && !isSymlink(e.path()) && e.is_directory())
            names.push_back(e.path().filename().string());
    return names;
}

bool zipTestsWhole(const fs::path& xlsx) {
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys\n"
                                "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" +
                                xlsx.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Runs body `kills` times, each in a child killed at a random moment of the
// time a whole run takes (or a little after). After each kill every published
// result in folder must be whole, and the only other leftovers hidden staging
// folders; a last whole run must succeed and take those away.
void killAtRandomMoments(int kills, const fs::path& folder, const std::string& prefix,
                         const std::function<Told()>& body, const std::function<void(const fs::path&)>& checkWhole) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const ChildRun reference = finishChild(startChild(Confine::None, body));
    const auto whole = duration_cast<microseconds>(steady_clock::now() - start);
    ASSERT_TRUE(reference.ok) << reference.message;
    std::set<fs::path> checked;
    std::mt19937 random(11);
    // On a shared machine a run may go faster than the first one did: a run
    // that ended before its kill narrows the window for the next ones.
    long window = whole.count() * 11 / 10;
    int killedEarly = 0, leftovers = 0;
    for (int k = 0; k < kills; ++k) {
        const Child child = startChild(Confine::None, body);
        std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<long>(0, window)(random)));
        ::kill(child.pid, SIGKILL);
        if (!finishChild(child).ran) ++killedEarly;
        else window = window * 4 / 5;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with(".")) {
                EXPECT_TRUE(e.is_directory() && name.ends_with(".partial")) << "left behind: " << name;
                ++leftovers;
            } else if (checked.insert(e.path()).second) {
                EXPECT_TRUE(name.starts_with(prefix)) << "left behind: " << name;
                checkWhole(e.path());
            }
        }
    }
    std::cout << "  " << prefix << ": whole run " << whole.count() / 1000 << " ms; " << killedEarly << " of " << kills
              << " runs killed before they ended; " << checked.size() << " results published, " << leftovers
              << " staging folders seen after kills\n";
    EXPECT_GE(killedEarly, kills / 2);
    const ChildRun last = finishChild(startChild(Confine::None, body));
    EXPECT_TRUE(last.ok) << last.message;
    EXPECT_THAT(hiddenFolders(folder), testing::IsEmpty()) << "the next run removes stale staging folders";
}

const std::vector<Case>& badInputTable() {
    static const std::string bom = "\xEF\xBB\xBF";
    static const std::string unreadable = "Die Datei kann nicht geöffnet werden. Keine Berechtigung.";
    static const std::string notAnId = " ist keine ganze Zahl.";
    static const std::vector<Case> cases = {
        {"missing file",
         [](DataSet& s, auto&, auto&) { s.betrDat = s.folder / "fehlt.txt"; },
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."}),
         refused(&DataSet::betrDat, 0, {"Die Datei kann nicht geöffnet werden. Die Datei oder der Ordner existiert nicht."})},
        {"folder instead of a file",
         [](DataSet& s, auto&, auto&) { fs::create_directory(s.diagDat = s.folder / "ordner.txt"); },
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Ordner gewählt, keine gewöhnliche Datei."}),
         refused(&DataSet::diagDat, 0, {"Als diagDat wurde ein Ordner gewählt, keine gewöhnliche Datei."})},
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
         [](DataSet& s, auto&, auto&) { nv::test::writeBytes(s.kernDat, bom + nv::test::readBytes(s.kernDat)); },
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
        {.name = "names taken by links while the run works",
         .spoil = openToEveryone,
         .merge = accepted(),
         .exportToo = accepted(),
         .midway =
             [](const Folders& f) {
                 // Links at the names that the runs would take next: into the
                 // attacker's folder, the user's private folder and files.
                 asAttacker([&f] {
                     const fs::path root = f.root();
                     std::error_code ec;  // the second run finds them there already
                     fs::create_directory_symlink(root / "attacker", f.program / "mergedDB-05032026_1", ec);
                     fs::create_directory_symlink(root / "private", f.program / "mergedDB-05032026_2", ec);
                     fs::create_symlink(root / "private" / "other.txt", f.output / "export-05032026_1.xlsx", ec);
                     fs::create_symlink(root / "attacker" / "file.txt", f.output / "export-05032026_2.xlsx", ec);
                 });
             },
         .after =
             [](const Folders& f, const ChildRun& merged, const ChildRun& exported) {
                 EXPECT_TRUE(isSymlink(f.program / "mergedDB-05032026_2")) << "the attack did not take place";
                 EXPECT_TRUE(isSymlink(f.output / "export-05032026_2.xlsx")) << "the attack did not take place";
                 EXPECT_EQ(merged.result, f.program / "mergedDB-05032026_3");
                 EXPECT_EQ(exported.result, f.output / "export-05032026_3.xlsx");
             }},
        {.name = "staging folder swapped for a link while the run works",
         .spoil = openToEveryone,
         .merge = refused(nullptr, 0, {"Der Arbeitsordner wurde während des Zusammenführens von außen umbenannt oder "
                                       "ersetzt; das Ergebnis wurde nicht abgelegt."}),
         .exportToo = accepted(),
         .namedInstead = {"/prog/mergedDB-05032026_1"},
         .midway =
             [](const Folders& f) {
                 // Every hidden folder is moved away and a link into the
                 // attacker's folder put in its place.
                 asAttacker([&f] {
                     for (const fs::path& folder : {f.program, f.output}) {
                         int n = 0;
                         std::vector<fs::path> hidden;
                         for (const auto& e : fs::directory_iterator(folder))
                             if (e.path().filename().string().starts_with(".") && !e.is_symlink())
                                 hidden.push_back(e.path());
                         for (const auto& p : hidden) {
                             fs::rename(p, folder / ("stolen-" + std::to_string(n++)));
                             fs::create_directory_symlink(f.root() / "attacker", p);
                         }
                     }
                 });
             },
         .after =
             [](const Folders& f, const ChildRun&, const ChildRun&) {
                 for (const fs::path& stolen : {f.program / "stolen-0", f.output / "stolen-0"}) {
                     ASSERT_TRUE(fs::is_directory(stolen)) << "the attack did not take place";
                     EXPECT_TRUE(fs::is_empty(stolen)) << "what was written there is taken away";
                 }
             }},
        {.name = "two runs started together in a full folder",
         .spoil =
             [](DataSet& s, const fs::path& program, const fs::path& output) {
                 s = generated(s.folder, 2, 300);
                 for (int i = 0; i < 3000; ++i)
                     for (const auto& folder : {program, output})
                         nv::test::writeBytes(folder / ("eintrag-" + std::to_string(i)), "");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .runsAtOnce = 2},
        {.name = "killed at random moments",
         .spoil = [](DataSet& s, auto&, auto&) { s = generated(s.folder, 2, 2000); },
         .merge = accepted(),
         .exportToo = accepted(),
         .kills = 20},
    };
    return cases;
}

class BadInput : public testing::Test {
protected:
    nv::test::TempFolder dir;
    void runTable(bool heavy);
};

TEST_F(BadInput, MergeAndExportRefuseCleanlyOrCarryOn) { runTable(false); }

// Kept apart (ctest label "heavy") for the time its many whole runs take.
TEST_F(BadInput, HeavyKilledRunsPublishOnlyWholeResults) { runTable(true); }

void BadInput::runTable(bool heavy) {
    for (const auto& c : badInputTable()) {
        if ((c.kills > 0) != heavy) continue;
        SCOPED_TRACE(c.name);
        const fs::path root = dir / c.name;
        const fs::path program = root / "prog", output = root / "out";
        const Folders folders{program, output};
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
        const std::map<fs::path, std::string> before = filesBelow(root);

        std::vector<fs::path> sources = first.paths();
        for (const auto& p : second.paths()) sources.push_back(p);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        // Runs started together wait for one another at the pipe.
        const auto together = [&] {
            if (c.runsAtOnce == 1) return;
            char byte;
            (void)!::read(go[0], &byte, 1);
        };
        const auto mergeRun = [&] {
            together();
            MergeUi ui;
            ui.midway = c.midway ? std::function<void()>([&] { c.midway(folders); }) : nullptr;
            const auto outcome = nv::mergeDataSets(sources, program, today, ui);
            const auto shown = nv::mergeMessage(outcome);
            return Told{!outcome.failure, iconLetter(shown.icon), shown.text.toStdString(),
                        outcome.failure ? fs::path() : outcome.result.betrDat.parent_path()};
        };
        const auto exportRun = [&] {
            together();
            ExportUi ui;
            ui.midway = c.midway ? std::function<void()>([&] { c.midway(folders); }) : nullptr;
            const auto outcome =
                nv::buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, output, today, ui);
            if (!outcome.failure) return Told{true, '-', {}, outcome.workbookFile};
            const auto shown = nv::exportFailureMessage(*outcome.failure);
            return Told{false, iconLetter(shown.icon), shown.text.toStdString()};
        };
        const auto merged1 = [&](const fs::path& result) {
            EXPECT_EQ(records(result / "kernDat.txt"), records(first.kernDat) + records(second.kernDat)) << result;
            EXPECT_EQ(records(result / "betrDat.txt"), records(first.betrDat) + records(second.betrDat)) << result;
            EXPECT_EQ(records(result / "diagDat.txt"), records(first.diagDat) + records(second.diagDat)) << result;
        };
        if (c.kills > 0) {
            ::close(go[0]);
            ::close(go[1]);
            killAtRandomMoments(c.kills, program, "mergedDB-05032026_", mergeRun, merged1);
            killAtRandomMoments(c.kills, output, "export-05032026_", exportRun,
                                [](const fs::path& xlsx) { EXPECT_TRUE(zipTestsWhole(xlsx)) << xlsx; });
            for (const auto& [p, bytes] : before) EXPECT_EQ(nv::test::readBytes(p), bytes) << p << " has changed";
            continue;
        }
        const auto runAll = [&](const std::function<Told()>& body) {
            std::vector<Child> children;
            for (int i = 0; i < c.runsAtOnce; ++i) children.push_back(startChild(c.confine, body));
            if (c.runsAtOnce > 1) (void)!::write(go[1], std::string(c.runsAtOnce, 'g').data(), c.runsAtOnce);
            std::vector<ChildRun> runs;
            for (const Child& child : children) runs.push_back(finishChild(child));
            return runs;
        };
        const std::vector<ChildRun> merges = runAll(mergeRun);
        const std::vector<ChildRun> exports = runAll(exportRun);
        ::close(go[0]);
        ::close(go[1]);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_regular_file(second.kernDat)) fs::permissions(second.kernDat, fs::perms::owner_read, fs::perm_options::add);

        for (const auto& run : merges) ASSERT_TRUE(run.ran) << "the merge crashed";
        for (const auto& run : exports) ASSERT_TRUE(run.ran) << "the export crashed";
        if (merges[0].skipped || exports[0].skipped) {
            std::cout << "[ skipped  ] " << c.name << ": rights could not be dropped\n";
            continue;
        }
        const ChildRun& merged = merges[0];
        const ChildRun& exported = exports[0];
        std::cout << "[ case     ] " << c.name << "\n  merge:  " << merged.icon << ' '
                  << (merged.ok ? "ok " + merged.result.filename().string() : merged.message) << "\n  export: "
                  << exported.icon << ' ' << (exported.ok ? "ok " + exported.result.filename().string() : exported.message)
                  << "\n";

        // The merge warns, the export shows an error; a finished merge shows its summary.
        const auto check = [&](const char* what, const std::vector<ChildRun>& runs, const Expect& expect,
                               const fs::path& folder, const std::string& prefix, std::size_t namedIndex,
                               char refusedIcon, char acceptedIcon) {
            SCOPED_TRACE(what);
            EXPECT_THAT(hiddenFolders(folder), testing::IsEmpty()) << "a staging folder left behind";
            if (!expect.refused) {
                std::set<fs::path> results;
                for (const auto& run : runs) {
                    EXPECT_TRUE(run.ok) << run.message;
                    EXPECT_EQ(run.icon, acceptedIcon);
                    EXPECT_EQ(run.result.parent_path(), folder);
                    EXPECT_FALSE(isSymlink(run.result)) << run.result << " is not the run's own";
                    results.insert(run.result);
                }
                EXPECT_EQ(results.size(), runs.size()) << "each run has a name of its own";
                EXPECT_EQ(resultsIn(folder, prefix), c.runsAtOnce) << "results in " << folder;
                return;
            }
            const ChildRun& run = runs[0];
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(run.icon, refusedIcon);
            EXPECT_THAT(run.message, EndsWith("\rNichts wurde verändert"));
            EXPECT_EQ(resultsIn(folder, prefix), 0) << "something left behind in " << folder;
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
        check("merge", merges, c.merge, program, "mergedDB-", 0, 'W', 'I');
        check("export", exports, c.exportToo, output, "export-", 1, 'E', '-');

        // No file has changed, and new files lie only inside the results.
        const auto after = filesBelow(root);
        for (const auto& [p, bytes] : before) {
            const auto now = after.find(p);
            EXPECT_TRUE(now != after.end() && now->second == bytes) << p << " has changed";
        }
        for (const auto& [p, bytes] : after) {
            if (before.contains(p)) continue;
            const bool inResult = std::any_of(merges.begin(), merges.end(), [&](const ChildRun& r) {
                return r.ok && p.parent_path() == r.result;
            }) || std::any_of(exports.begin(), exports.end(), [&](const ChildRun& r) { return r.ok && p == r.result; });
            EXPECT_TRUE(inResult) << p << " was written outside the results";
        }
        if (c.after) c.after(folders, merged, exported);

        // What was accepted is all there.
        for (const auto& run : merges)
            if (run.ok) merged1(run.result);
        for (const auto& run : exports) {
            if (!run.ok) continue;
            const auto rows = sheetRows(run.result);
            const auto dataRows = [](std::size_t n) { return n == 0 ? 1 : static_cast<int>(n) + 3; };
            EXPECT_EQ(rows.at("KernDat"), dataRows(records(second.kernDat)));
            EXPECT_EQ(rows.at("BetrDat"), dataRows(records(second.betrDat)));
            EXPECT_EQ(rows.at("DiagDat"), dataRows(records(second.diagDat)));
        }
    }
}

}  // namespace
