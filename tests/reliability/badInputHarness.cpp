#include "badInputHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "gui/exportMessage.h"
#include "merge/mergeEngine.h"
#include "gui/mergeMessage.h"
#include "support/dataSets.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace nv::test {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;

DataSet generated(const fs::path& folder, std::uint64_t seed, std::size_t clients) {
    nv::GeneratorOptions options;
    options.clients = clients;
    options.seed = seed;
    if (auto failure = nv::generateDataSet(folder, options)) ADD_FAILURE() << failure->message();
    return {folder, folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

void replaceLine(const fs::path& file, std::size_t line, const std::string& bytes) {
    std::string text = readBytes(file);
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) start = text.find("\r\n", start) + 2;
    const std::size_t end = text.find("\r\n", start);
    text.replace(start, end - start, bytes);
    writeBytes(file, text);
}

std::string wideCareRecord(int fields) {
    std::string record = "5";
    for (int i = 2; i <= fields; ++i) record += sep + "f";
    return record;
}

bool isSymlink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }

Expect accepted() { return {}; }
Expect refused(fs::path DataSet::*file, std::size_t line, std::vector<std::string> shown) {
    return {true, std::move(shown), line, file};
}

namespace {

using namespace std::chrono;

constexpr year_month_day today{year{2026}, March, day{5}};
const std::string dayStamp = "05032026";

// What a run tells, as the child's reply: verdict, icon, result, message.
struct Told {
    bool ok = false;
    char icon = '-';
    std::string message;
    fs::path result = {};
};
std::string encoded(const Told& told) {
    return (told.ok ? 'y' : 'n') + (told.icon + told.result.string()) + '\n' + told.message;
}
EngineRun decoded(const ChildRun& child) {
    EngineRun run;
    run.skipped = child.skipped;
    run.ran = child.ran && (run.skipped || !child.reply.empty());
    if (!run.ran || run.skipped) return run;
    const std::string& in = child.reply;
    run.ok = in[0] == 'y';
    run.icon = in.size() > 1 ? in[1] : '?';
    const std::size_t end = in.find('\n', 2);
    if (end == std::string::npos) return run;
    run.result = in.substr(2, end - 2);
    run.message = in.substr(end + 1);
    return run;
}

char iconLetter(nv::UiSeam::Icon icon) {
    return icon == nv::UiSeam::Icon::Information ? 'I' : icon == nv::UiSeam::Icon::Warning ? 'W' : 'E';
}

// The windows' stand-ins; `midway` runs once the run has written part of its result.
struct MergeUi : SilentMerge {
    std::function<void()> midway;
    void markDataSet(int i) override {
        if (i == 2 && midway) midway();
    }
};

struct ExportUi : SilentExport {
    std::function<void()> midway;
    void showProgress(std::string_view status, bool) override {
        if (status == "schreibe BetrDat" && midway) midway();
    }
};

// A run of the program through a child's reply: status, output, error output.
std::string encoded(const ProgramRun& run) {
    return std::to_string(run.status) + '\n' + std::to_string(run.out.size()) + '\n' + run.out + run.err;
}
ProgramRun decodedProgramRun(const std::string& reply) {
    ProgramRun run;
    const std::size_t at = reply.find('\n');
    const std::size_t sizeEnd = at == std::string::npos ? at : reply.find('\n', at + 1);
    if (sizeEnd == std::string::npos) return run;
    run.status = std::stoi(reply.substr(0, at));
    const std::size_t outSize = std::stoul(reply.substr(at + 1, sizeEnd - at - 1));
    run.out = reply.substr(sizeEnd + 1, outSize);
    run.err = reply.substr(sizeEnd + 1 + outSize);
    return run;
}

// A window's message as the command line prints it: one line a line, and
// control characters (C0 but line end and TAB, DEL, C1) as U+FFFD.
std::string linesOf(const std::string& message) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto b = static_cast<unsigned char>(message[i]);
        const bool c1 = b == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) < 0xA0;
        if (b == '\r') out += '\n';
        else if ((b < 0x20 && b != '\t') || b == 0x7F) out += "\uFFFD";
        else if (c1) out += "\uFFFD", ++i;
        else out += message[i];
    }
    return out + '\n';
}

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

bool zipTestsWhole(const fs::path& xlsx) {
    const std::string command = "/usr/bin/python3 -c \"import zipfile,sys\n"
                                "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" +
                                xlsx.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

std::size_t records(const fs::path& p) { return nv::test::recordsIn(p); }

// A file's length and a 64-bit FNV-1a hash of its bytes, read in blocks so
// that a file of hundreds of MB needs no more memory than one block. The block
// is made once: a folder of thousands of small files would otherwise cost as
// many fresh megabytes.
std::string fingerprint(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    static std::vector<char> block(1 << 20);
    std::uint64_t hash = 14695981039346656037u, length = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ static_cast<unsigned char>(block[static_cast<std::size_t>(i)])) * 1099511628211u;
        length += static_cast<std::uint64_t>(in.gcount());
    }
    return std::to_string(length) + ":" + std::to_string(hash);
}

// Every regular file below folder, with its fingerprint; links are not followed.
std::map<fs::path, std::string> filesBelow(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink()) {
            const auto perms = fs::status(e.path()).permissions();
            fs::permissions(e.path(), fs::perms::owner_read, fs::perm_options::add);
            files[e.path()] = fingerprint(e.path());
            fs::permissions(e.path(), perms);
        }
    return files;
}

std::set<fs::path> entriesOf(const fs::path& folder) {
    std::set<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder)) entries.insert(e.path());
    return entries;
}

// Hidden folders left in folder: staging folders that a run did not take away.
std::vector<std::string> hiddenFolders(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".") && !isSymlink(e.path()) && e.is_directory())
            names.push_back(e.path().filename().string());
    return names;
}

// The result of the day numbered n in folder: "<prefix><ddmmyyyy>_<n><suffix>".
struct ResultNames {
    std::string prefix, suffix;
    fs::path numbered(const fs::path& folder, std::size_t n) const {
        return folder / (prefix + dayStamp + "_" + std::to_string(n) + suffix);
    }
};
const ResultNames mergedNames{"mergedDB-", ""}, workbookNames{"export-", ".xlsx"};

// Runs body `kills` times, each in a child killed at a random moment of the
// time a whole run takes (or a little after). After each kill every published
// result in folder must be whole, and the only other leftovers hidden staging
// folders; a last whole run must succeed and take those away.
void killAtRandomMoments(int kills, const fs::path& folder, const ResultNames& names,
                         const std::function<std::string()>& body,
                         const std::function<void(const fs::path&)>& checkWhole) {
    const std::string prefix = names.prefix + dayStamp + "_";
    const auto start = steady_clock::now();
    const EngineRun reference = decoded(inChild(Confine::None, body));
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
    const EngineRun last = decoded(inChild(Confine::None, body));
    EXPECT_TRUE(last.ok) << last.message;
    EXPECT_THAT(hiddenFolders(folder), testing::IsEmpty()) << "the next run removes stale staging folders";
}

// Whether a refusal is plain enough to run once more through the command
// line: the row does not act on the run from inside the test's process, runs
// it once, and caps no memory (the cap is measured from the test's own
// process, which the program does not share).
bool plainRefusal(const BadInputCase& c, const EngineRun& engine) {
    return engine.ran && !engine.skipped && !engine.ok && !c.meanwhile && !c.midway && !c.after &&
           c.runsAtOnce == 1 && c.confine != Confine::MemoryCap;
}

void runCase(const BadInputCase& c, const fs::path& root) {
    fs::path program = root / "prog", output = root / "out";
    fs::create_directories(program);
    fs::create_directories(output);
    const DataSet first = generated(root / "a", 1);
    DataSet second = generated(root / "b", 2);
    c.spoil(second, program, output);
    if (testing::Test::HasFatalFailure()) return;
    const Folders folders{program, output};
    const std::set<fs::path> programBefore = entriesOf(program), outputBefore = entriesOf(output);
    if (c.confine == Confine::Unprivileged) {
        handToUnprivileged(root);
        if (testing::Test::HasFatalFailure()) return;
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
        if (c.meanwhile) c.meanwhile(second);
        together();
        MergeUi ui;
        ui.midway = c.midway ? std::function<void()>([&] { c.midway(folders); }) : nullptr;
        const auto outcome = nv::mergeDataSets(sources, program, today, ui);
        const auto shown = nv::mergeMessage(outcome);
        return encoded(Told{!outcome.failure, iconLetter(shown.icon), shown.text.toStdString(),
                            outcome.failure ? fs::path() : outcome.result.betrDat.parent_path()});
    };
    const auto exportRun = [&] {
        if (c.meanwhile) c.meanwhile(second);
        together();
        ExportUi ui;
        ui.midway = c.midway ? std::function<void()>([&] { c.midway(folders); }) : nullptr;
        const auto outcome = nv::buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, output, today, ui);
        if (!outcome.failure) return encoded(Told{true, '-', {}, outcome.workbookFile});
        const auto shown = nv::exportFailureMessage(*outcome.failure);
        return encoded(Told{false, iconLetter(shown.icon), shown.text.toStdString()});
    };
    const auto mergedWhole = [&](const fs::path& result) {
        EXPECT_EQ(records(result / "kernDat.txt"), records(first.kernDat) + records(second.kernDat)) << result;
        EXPECT_EQ(records(result / "betrDat.txt"), records(first.betrDat) + records(second.betrDat)) << result;
        EXPECT_EQ(records(result / "diagDat.txt"), records(first.diagDat) + records(second.diagDat)) << result;
    };
    if (c.kills > 0) {
        ::close(go[0]);
        ::close(go[1]);
        killAtRandomMoments(c.kills, program, mergedNames, mergeRun, mergedWhole);
        killAtRandomMoments(c.kills, output, workbookNames, exportRun,
                            [](const fs::path& xlsx) { EXPECT_TRUE(zipTestsWhole(xlsx)) << xlsx; });
        for (const auto& [p, print] : before) EXPECT_EQ(fingerprint(p), print) << p << " has changed";
        return;
    }
    const auto runAll = [&](const std::function<std::string()>& body) {
        std::vector<Child> children;
        for (int i = 0; i < c.runsAtOnce; ++i) children.push_back(startChild(c.confine, body, c.memoryHeadroom));
        if (c.runsAtOnce > 1) (void)!::write(go[1], std::string(c.runsAtOnce, 'g').data(), c.runsAtOnce);
        std::vector<EngineRun> runs;
        for (const Child& child : children) runs.push_back(decoded(finishChild(child)));
        return runs;
    };
    const std::vector<EngineRun> merges = runAll(mergeRun);
    const std::vector<EngineRun> exports = runAll(exportRun);
    ::close(go[0]);
    ::close(go[1]);

    // Each plain refusal once more through the command line, in the same
    // confinement, its result named as the engine would have named it: the
    // same words on standard error, exit status 1, nothing left.
    const auto refusedByCommandLine = [&](const EngineRun& engine, std::vector<std::string> args) {
        if (!plainRefusal(c, engine)) return;
        SCOPED_TRACE("command line " + args.front());
        const std::vector<std::string> secondFiles{"--kern", second.kernDat.string(), "--betr",
                                                   second.betrDat.string(), "--diag", second.diagDat.string()};
        args.insert(args.end() - 2, secondFiles.begin(), secondFiles.end());
        const ChildRun run = inChild(
            c.confine, [&] { return encoded(runProgram(programUnderTest(), args)); }, c.memoryHeadroom);
        ASSERT_TRUE(run.ran && !run.skipped) << "the command line could not be run";
        const ProgramRun cli = decodedProgramRun(run.reply);
        EXPECT_EQ(cli.status, 1);
        EXPECT_EQ(cli.err, linesOf(engine.message));
        EXPECT_EQ(cli.out, "");
    };
    // The first data set as its folder, the spoiled second as its three files.
    refusedByCommandLine(merges[0],
                         {"merge", first.folder.string(), "--into", mergedNames.numbered(program, 1).string()});
    refusedByCommandLine(exports[0], {"export", "--output", workbookNames.numbered(output, 1).string()});

    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_regular_file(second.kernDat))
        fs::permissions(second.kernDat, fs::perms::owner_read, fs::perm_options::add);

    for (const auto& run : merges) ASSERT_TRUE(run.ran) << "the merge crashed or hung";
    for (const auto& run : exports) ASSERT_TRUE(run.ran) << "the export crashed or hung";
    if (merges[0].skipped || exports[0].skipped) {
        std::cout << "[ skipped  ] " << c.name << ": its confinement is not available in this build or account\n";
        return;
    }
    const EngineRun& merged = merges[0];
    const EngineRun& exported = exports[0];
    std::cout << "[ case     ] " << c.name << "\n  merge:  " << merged.icon << ' '
              << (merged.ok ? "ok " + merged.result.filename().string() : merged.message) << "\n  export: "
              << exported.icon << ' ' << (exported.ok ? "ok " + exported.result.filename().string() : exported.message)
              << "\n";

    // The merge warns, the export shows an error; a finished merge shows its summary.
    const auto check = [&](const char* what, const std::vector<EngineRun>& runs, const Expect& expect,
                           const fs::path& folder, const std::set<fs::path>& entriesBefore, const ResultNames& names,
                           std::size_t namedIndex, char refusedIcon, char acceptedIcon) {
        SCOPED_TRACE(what);
        // Hidden folders that a row put there beforehand may stay; no run leaves one.
        for (const auto& name : hiddenFolders(folder))
            EXPECT_TRUE(entriesBefore.contains(folder / name)) << "a staging folder left behind: " << name;
        if (!c.notShown.empty()) {
            for (const auto& run : runs) EXPECT_THAT(run.message, testing::Not(HasSubstr(c.notShown)));
        }
        // What the runs added to the folder: their results and nothing else.
        // Links are an attacker's; so is anything not named like a result
        // where an attacker acts in the middle of the run.
        std::set<fs::path> results, added;
        for (const auto& run : runs)
            if (run.ok) results.insert(run.result);
        for (const auto& entry : entriesOf(folder))
            if (!entriesBefore.contains(entry) && !isSymlink(entry) &&
                (!c.midway || entry.filename().string().starts_with(names.prefix)))
                added.insert(entry);
        EXPECT_EQ(added, results) << "what the runs left in " << folder;
        if (!c.midway) {
            // Without an attacker the results take the day's first numbers.
            std::set<fs::path> firstNumbers;
            for (std::size_t n = 1; n <= results.size(); ++n) firstNumbers.insert(names.numbered(folder, n));
            EXPECT_EQ(results, firstNumbers);
        }
        if (!expect.refused) {
            for (const auto& run : runs) {
                EXPECT_TRUE(run.ok) << run.message;
                EXPECT_EQ(run.icon, acceptedIcon);
                EXPECT_EQ(run.result.parent_path(), folder);
                EXPECT_FALSE(isSymlink(run.result)) << run.result << " is not the run's own";
            }
            EXPECT_EQ(results.size(), runs.size()) << "each run has a name of its own";
            return;
        }
        const EngineRun& run = runs[0];
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.icon, refusedIcon);
        EXPECT_THAT(run.message, EndsWith("\rNichts wurde verändert"));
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
    check("merge", merges, c.merge, program, programBefore, mergedNames, 0, 'W', 'I');
    check("export", exports, c.exportToo, output, outputBefore, workbookNames, 1, 'E', '-');
    if (!c.summaryShows.empty()) {
        EXPECT_THAT(merged.message, HasSubstr(c.summaryShows));
    }

    // No file has changed, and new files lie only inside the results.
    const auto after = filesBelow(root);
    for (const auto& [p, print] : before) {
        if (c.changedMeanwhile && p == second.*c.changedMeanwhile) continue;
        const auto now = after.find(p);
        EXPECT_TRUE(now != after.end() && now->second == print) << p << " has changed";
    }
    for (const auto& [p, print] : after) {
        if (before.contains(p)) continue;
        const bool inResult = std::any_of(merges.begin(), merges.end(), [&](const EngineRun& r) {
            return r.ok && p.parent_path() == r.result;
        }) || std::any_of(exports.begin(), exports.end(), [&](const EngineRun& r) { return r.ok && p == r.result; });
        EXPECT_TRUE(inResult) << p << " was written outside the results";
    }
    if (c.after) c.after(folders, merged, exported);

    // What was accepted is all there.
    for (const auto& run : merges)
        if (run.ok) mergedWhole(run.result);
    for (const auto& run : exports) {
        if (!run.ok) continue;
        const auto rows = sheetRows(run.result);
        const auto dataRows = [](std::size_t n) { return n == 0 ? 1 : static_cast<int>(n) + 3; };
        EXPECT_EQ(rows.at("KernDat"), dataRows(records(second.kernDat)));
        EXPECT_EQ(rows.at("BetrDat"), dataRows(records(second.betrDat)));
        EXPECT_EQ(rows.at("DiagDat"), dataRows(records(second.diagDat)));
    }
}

}  // namespace

void runBadInputTable(const std::vector<BadInputCase>& table, const fs::path& root, bool heavy) {
    for (const auto& c : table) {
        if ((c.kills > 0) != heavy) continue;
        SCOPED_TRACE(c.name);
        runCase(c, root / c.name);
        if (testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace nv::test
