// The bad-input table: data sets whose bytes are damaged, foreign or too big
// for a sheet, folders that cannot be written or fill up, hostile users acting
// in the middle of a run, runs started together and runs killed at random
// moments. Every row runs the merge and the export alike through the harness
// (badInputHarness.h), which checks what the user is told and that nothing is
// left behind or changed. Rows that need a second account, a file-size cap,
// the file-creation mask, a hostile process or killed runs are POSIX rows;
// Windows runs the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "badInputHarness.h"
#include "merge/mergeEngine.h"
#include "records/records.h"
#include "support/tempFolder.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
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
    writeBytes(root / "private" / "other.txt", "the user's own letter");
    fs::permissions(root / "private" / "other.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root / "attacker");
    fs::permissions(root / "attacker", fs::perms::all);
    writeBytes(root / "attacker" / "file.txt", "the attacker's file");
    fs::permissions(root / "attacker" / "file.txt", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                                      fs::perms::others_exec));
}
#endif

// Replaces every field separator of a file by ";", as a file saved by another program.
void separateBySemicolons(const fs::path& file) {
    std::string text = readBytes(file);
    std::replace(text.begin(), text.end(), sep[0], ';');
    writeBytes(file, text);
}

// The records of a file as its bytes show them, apart from the reader under
// test: lines ended by CR LF, or by LF in a file without any CR, as the rows
// and the merge make them.
std::vector<std::string> recordsByBytes(const fs::path& file) {
    const std::string bytes = readBytes(file);
    const std::string end = bytes.find('\r') == std::string::npos ? "\n" : "\r\n";
    std::vector<std::string> records;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t next = std::min(bytes.find(end, at), bytes.size());
        records.push_back(bytes.substr(at, next - at));
        at = next + end.size();
    }
    return records;
}

// The merge of the data sets a and b in root kept their clients apart: one
// result record per source record, every client once, every id of b's
// records above every id of a's, and the summary's counts add up.
void clientsKeptApart(const Folders& f, const EngineRun& merged) {
    ASSERT_TRUE(merged.ok);
    const fs::path a = f.root() / "a", b = f.root() / "b";
    std::set<std::int32_t> clients;
    std::int32_t largestOfA = 0, smallestOfB = std::numeric_limits<std::int32_t>::max();
    std::map<std::string, std::size_t> counts;
    for (const auto& [name, field] : {std::pair{"kernDat.txt", 2L}, {"betrDat.txt", 1L}, {"diagDat.txt", 1L}}) {
        const std::vector<std::string> records = recordsByBytes(merged.result / name);
        const std::size_t fromA = recordsByBytes(a / name).size();
        counts[name] = fromA + recordsByBytes(b / name).size();
        ASSERT_EQ(records.size(), counts[name]) << name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto id = nv::parseClientId(nv::getField(records[i], field));
            ASSERT_EQ(id.error, nv::ClientId::Error::None) << name << " line " << i + 1;
            if (i < fromA) largestOfA = std::max(largestOfA, id.value);
            else smallestOfB = std::min(smallestOfB, id.value);
            if (field == 2) {
                EXPECT_TRUE(clients.insert(id.value).second) << "client " << id.value << " twice";
            }
        }
    }
    EXPECT_GT(smallestOfB, largestOfA);
    EXPECT_THAT(merged.message, testing::HasSubstr("#Klienten:\t" + std::to_string(counts["kernDat.txt"]) +
                                                   "\r#Betreuungen:\t" + std::to_string(counts["betrDat.txt"]) +
                                                   "\r"));
}

#ifndef _WIN32
// Lets other accounts pass through the row's folders to its result folders.
void openTheWayIn(const fs::path& program) {
    const fs::path root = program.parent_path();
    for (const auto& p : {root.parent_path(), root})
        fs::permissions(p, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
}

// A staging folder's name of stem, with a token as the program's own are.
std::string stagingName(const std::string& stem) { return "." + stem + "-Ab3dEf6hIj9kLm2oPq5sTu8w.partial"; }

// The scene of the rename attack: both result folders belong to a group that
// the user shares with another account (mode 2775, as on a team's drive), and
// hold a result of the user's each, owner-only. The other account renames
// them to names like those of the program's staging folders, hoping that the
// user's next run removes them as left over.
void resultsRenamedByAGroupMember(DataSet&, const fs::path& program, const fs::path& output) {
    openTheWayIn(program);
    const passwd* attacker = ::getpwuid(unprivileged);
    ASSERT_NE(attacker, nullptr);
    for (const auto& p : {program, output}) {
        // Only the superuser may give a folder to a group of which it is no member.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), ::geteuid(), attacker->pw_gid), 0) << p;
        }
        ASSERT_EQ(::chmod(p.c_str(), 02775), 0) << p;
    }
    const fs::path merged = program / "mergedDB-05032026_7";
    fs::create_directory(merged);
    for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) {
        writeBytes(merged / name, std::string("the user's earlier ") + name);
        fs::permissions(merged / name, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(merged, fs::perms::owner_all);
    writeBytes(output / "export-05032026_7.xlsx", "the user's earlier workbook");
    fs::permissions(output / "export-05032026_7.xlsx", fs::perms::owner_read | fs::perms::owner_write);
    asAttacker([&] {
        fs::rename(merged, program / stagingName("mergedDB-05032026"));
        fs::rename(output / "export-05032026_7.xlsx", output / stagingName("export-05032026"));
    });
    ASSERT_TRUE(fs::exists(program / stagingName("mergedDB-05032026"))) << "the attack did not take place";
    ASSERT_TRUE(fs::exists(output / stagingName("export-05032026"))) << "the attack did not take place";
}
#endif

const std::vector<BadInputCase>& badInputTable() {
    static const std::string bom = "\xEF\xBB\xBF";
    static const std::string notAnId = " ist keine ganze Zahl.";
    static const std::vector<BadInputCase> cases = {
        {"empty file", [](DataSet& s, auto&, auto&) { writeBytes(s.kernDat, ""); }, accepted(), accepted()},
        {"binary garbage",
         [](DataSet& s, auto&, auto&) {
             std::mt19937 random(6);
             std::string bytes(8192, '\0');
             for (char& b : bytes) b = static_cast<char>(random());
             bytes.front() = '\0';  // so that line 1 surely holds a byte that no text holds
             bytes.back() = 'x';    // and the last line holds something
             writeBytes(s.betrDat, bytes);
         },
         refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Textdatei: die Zeile enthält das Byte 00"}),
         refused(&DataSet::betrDat, 1, {"Die als betrDat gewählte Datei ist keine Textdatei: die Zeile enthält das Byte 00"})},
        {"UTF-8 byte-order mark",
         [](DataSet& s, auto&, auto&) { writeBytes(s.kernDat, bom + readBytes(s.kernDat)); },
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
                 std::string text = readBytes(p), out;
                 for (char c : text)
                     if (c != '\n') out += c;
                 writeBytes(p, out);
             }
         },
         accepted(), accepted()},
        {.name = "only LF line ends",
         .spoil =
             [](DataSet& s, auto&, auto&) {
                 for (const auto& p : s.paths()) {
                     std::string text = readBytes(p), out;
                     for (char c : text)
                         if (c != '\r') out += c;
                     writeBytes(p, out);
                 }
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .after = [](const Folders& f, const EngineRun& merged, const EngineRun&) { clientsKeptApart(f, merged); }},
        {.name = "client ids 0 and below",
         .spoil =
             [](DataSet& s, auto&, auto&) {
                 replaceLine(s.kernDat, 1, sep + "0" + sep + "Null");
                 replaceLine(s.betrDat, 2, "-7" + sep + "B");
                 replaceLine(s.diagDat, 3, "-1" + sep + "B");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .after = [](const Folders& f, const EngineRun& merged, const EngineRun&) { clientsKeptApart(f, merged); }},
        {"lone LF in a record",
         [](DataSet& s, auto&, auto&) {
             std::string text = readBytes(s.kernDat);
             text.insert(text.find(sep, text.find(sep, text.find(sep) + 1) + 1) + 1, "Zeilen\numbruch");
             writeBytes(s.kernDat, text);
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
             replaceLine(s.betrDat, 2, wideCareRecord(16386));
         },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.386 Felder; ihr Feld 16.386 käme in Spalte 16.385, eine "
                                        "Tabelle fasst höchstens 16.384 Spalten."})},
        {"care record too wide for the evaluation sheet",
         [](DataSet& s, auto&, auto&) { replaceLine(s.betrDat, 2, wideCareRecord(16384)); },
         accepted(),
         refused(&DataSet::betrDat, 2, {"Die Zeile hat 16.384 Felder; in der Tabelle „Auswertung“ fasst eine Zeile "
                                        "höchstens 16.370 Felder einer Betreuung."})},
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
        {"more rows than a sheet holds",
         [](DataSet& s, auto&, auto&) {
             // The data go from row 4 on: line 1,048,574 is the first that no longer fits.
             const std::string record = "1" + sep + "B1" + sep + "x";
             writeBytes(s.diagDat, record + std::string(1048572, '\r') + "\r" + record + "\r");
         },
         refused(&DataSet::diagDat, 2, {"Die Zeile ist leer; ihr fehlt die Klientennummer (Feld 1)."}),
         refused(&DataSet::diagDat, 1048574, {"Die Datei hat mehr Zeilen, als eine Tabelle fasst: diese Zeile käme "
                                              "in Tabellenzeile 1.048.577; eine Tabelle fasst höchstens 1.048.576 Zeilen."})},
#ifndef _WIN32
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
             [](const Folders& f, const EngineRun& merged, const EngineRun& exported) {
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
             [](const Folders& f, const EngineRun&, const EngineRun&) {
                 for (const fs::path& stolen : {f.program / "stolen-0", f.output / "stolen-0"}) {
                     ASSERT_TRUE(fs::is_directory(stolen)) << "the attack did not take place";
                     EXPECT_TRUE(fs::is_empty(stolen)) << "what was written there is taken away";
                 }
             }},
        {.name = "results renamed to staging names in a group folder",
         .spoil = resultsRenamedByAGroupMember,
         .merge = accepted(),
         .exportToo = accepted(),
         // Whatever a run removes shows as a changed file; the renamed results must stay whole.
         .after =
             [](const Folders& f, const EngineRun&, const EngineRun&) {
                 EXPECT_EQ(readBytes(f.program / stagingName("mergedDB-05032026") / "kernDat.txt"),
                           "the user's earlier kernDat.txt");
                 EXPECT_EQ(readBytes(f.output / stagingName("export-05032026")), "the user's earlier workbook");
             }},
        {.name = "a nine-digit number planted in a shared folder",
         .spoil =
             [](DataSet&, const fs::path& program, const fs::path& output) {
                 // Sticky folders that everyone may write in, as /tmp: another
                 // account plants names of the day with the largest number.
                 openTheWayIn(program);
                 for (const auto& p : {program, output}) fs::permissions(p, fs::perms::all | fs::perms::sticky_bit);
                 asAttacker([&] {
                     writeBytes(program / "mergedDB-05032026_999999999", "");
                     fs::create_directory(output / "export-05032026_999999999.xlsx");
                 });
                 ASSERT_TRUE(fs::exists(program / "mergedDB-05032026_999999999")) << "the attack did not take place";
             },
         // Both runs of each engine take the smallest free numbers, _1 and _2.
         .merge = accepted(),
         .exportToo = accepted(),
         .runsAtOnce = 2},
        {.name = "file-creation mask 0777",
         .spoil = [](DataSet&, auto&, auto&) {},
         .merge = accepted(),
         .exportToo = accepted(),
         .confine = Confine::Unprivileged,
         .meanwhile = [](const DataSet&) { ::umask(0777); },
         .after =
             [](const Folders&, const EngineRun& merged, const EngineRun& exported) {
                 const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
                 const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
                 EXPECT_EQ(mode(merged.result), fs::perms::owner_all);
                 for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"})
                     EXPECT_EQ(mode(merged.result / name), ownerOnly) << name;
                 EXPECT_EQ(mode(exported.result), ownerOnly);
             }},
#endif
        {.name = "two runs started together in a full folder",
         .spoil =
             [](DataSet& s, const fs::path& program, const fs::path& output) {
                 s = generated(s.folder, 2, 300);
                 for (int i = 0; i < 3000; ++i)
                     for (const auto& folder : {program, output})
                         writeBytes(folder / ("eintrag-" + std::to_string(i)), "");
             },
         .merge = accepted(),
         .exportToo = accepted(),
         .runsAtOnce = 2},
#ifndef _WIN32
        {.name = "killed at random moments",
         .spoil = [](DataSet& s, auto&, auto&) { s = generated(s.folder, 2, 2000); },
         .merge = accepted(),
         .exportToo = accepted(),
         .kills = 20},
#endif
    };
    return cases;
}

class BadInput : public testing::Test {
protected:
    TempFolder dir;
};

TEST_F(BadInput, MergeAndExportRefuseCleanlyOrCarryOn) { runBadInputTable(badInputTable(), dir.path(), false); }

#ifndef _WIN32
// Kept apart (ctest label "heavy") for the time its many whole runs take.
TEST_F(BadInput, HeavyKilledRunsPublishOnlyWholeResults) {
    runBadInputTable(badInputTable(), dir.path(), true);
}
#endif

}  // namespace
}  // namespace nv::test
