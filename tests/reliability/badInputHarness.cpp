#include "badInputHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <zlib.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "dataSetGenerator.h"
#include "dataset/recordReader.h"
#include "export/exportDriver.h"
#include "jobs/jobMessage.h"
#include "merge/mergeEngine.h"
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

// What a run tells, as the child's reply: verdict, icon, result, message. The
// result's path goes as UTF-8 (on POSIX systems its bytes as they are): a
// narrow string would take Windows' ANSI code page on the way back.
struct Told {
    bool ok = false;
    char icon = '-';
    std::string message;
    fs::path result = {};
};
std::string encoded(const Told& told) {
    const std::u8string result = told.result.u8string();
    return (told.ok ? 'y' : 'n') + (told.icon + std::string(result.begin(), result.end())) + '\n' + told.message;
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
    run.result = fs::path(std::u8string(in.begin() + 2, in.begin() + static_cast<std::ptrdiff_t>(end)));
    run.message = in.substr(end + 1);
    return run;
}

char iconLetter(nv::JobMessage::Severity severity) {
    using Severity = nv::JobMessage::Severity;
    return severity == Severity::Information ? 'I' : severity == Severity::Warning ? 'W' : 'E';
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

#ifdef NV_HAS_PROGRAM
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
#endif

#ifndef _WIN32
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
#else
// Windows has no python to read a workbook back: there a reader of its own,
// apart from the program's writer, takes the parts out of the zip archive
// with zlib and finds each sheet's last row as openpyxl does.

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t n = 0;
    for (int i = size - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return n;
}

// Every part of a zip archive by name, from its central directory; a part
// that cannot be had whole fails the test.
std::map<std::string, std::string> zipParts(const fs::path& zip) {
    const std::string bytes = readBytes(zip);
    std::map<std::string, std::string> parts;
    const std::size_t end = bytes.rfind("PK\x05\x06");
    if (end == std::string::npos || end + 22 + littleEndian(bytes, end + 20, 2) != bytes.size()) {
        ADD_FAILURE() << zip << " has no end record of a zip archive: cut short";
        return parts;
    }
    std::size_t at = littleEndian(bytes, end + 16, 4);
    for (std::uint32_t n = littleEndian(bytes, end + 10, 2); n > 0; --n) {
        if (bytes.compare(at, 4, "PK\x01\x02") != 0) {
            ADD_FAILURE() << zip << ": its central directory is broken";
            break;
        }
        const std::uint32_t method = littleEndian(bytes, at + 10, 2), packed = littleEndian(bytes, at + 20, 4),
                            size = littleEndian(bytes, at + 24, 4), nameLength = littleEndian(bytes, at + 28, 2),
                            local = littleEndian(bytes, at + 42, 4);
        const std::string name = bytes.substr(at + 46, nameLength);
        at += 46 + nameLength + littleEndian(bytes, at + 30, 2) + littleEndian(bytes, at + 32, 2);
        const std::size_t data = local + 30 + littleEndian(bytes, local + 26, 2) + littleEndian(bytes, local + 28, 2);
        std::string& part = parts[name];
        part.resize(size);
        if (method == 0) {
            part = bytes.substr(data, size);
            continue;
        }
        z_stream z{};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + data));
        z.avail_in = packed;
        z.next_out = reinterpret_cast<Bytef*>(part.data());
        z.avail_out = size;
        const bool whole = method == 8 && inflateInit2(&z, -MAX_WBITS) == Z_OK && inflate(&z, Z_FINISH) == Z_STREAM_END &&
                           z.total_out == size;
        inflateEnd(&z);
        EXPECT_TRUE(whole) << zip << ": its part " << name << " cannot be inflated whole";
    }
    return parts;
}

// The value of attribute `name` in the XML element text, empty when it has none.
std::string attribute(const std::string& element, const std::string& name) {
    std::smatch found;
    const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
    return std::regex_search(element, found, pattern) ? found[1].str() : std::string();
}

// Each element <tag .../> of xml, as its text.
std::vector<std::string> elements(const std::string& xml, const std::string& tag) {
    std::vector<std::string> found;
    for (std::size_t at = xml.find("<" + tag + " "); at != std::string::npos; at = xml.find("<" + tag + " ", at + 1))
        found.push_back(xml.substr(at, xml.find('>', at) - at));
    return found;
}

// The number of each sheet's last row, by its name; 1 for a sheet without rows, as openpyxl tells.
std::map<std::string, int> sheetRows(const fs::path& xlsx) {
    const auto parts = zipParts(xlsx);
    std::map<std::string, std::string> targets;  // relation id -> part name
    if (const auto rels = parts.find("xl/_rels/workbook.xml.rels"); rels != parts.end())
        for (const auto& r : elements(rels->second, "Relationship")) {
            const std::string target = attribute(r, "Target");
            targets[attribute(r, "Id")] = target.starts_with("/") ? target.substr(1) : "xl/" + target;
        }
    std::map<std::string, int> rows;
    if (const auto book = parts.find("xl/workbook.xml"); book != parts.end())
        for (const auto& sheet : elements(book->second, "sheet")) {
            const auto part = parts.find(targets[attribute(sheet, "r:id")]);
            if (part == parts.end()) continue;
            int last = 0;
            for (const auto& row : elements(part->second, "row")) {
                const std::string r = attribute(row, "r");
                last = r.empty() ? last + 1 : std::stoi(r);
            }
            rows[attribute(sheet, "name")] = std::max(last, 1);
        }
    return rows;
}
#endif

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

#ifndef _WIN32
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
#endif

#ifdef NV_HAS_PROGRAM
// Whether a refusal is plain enough to run once more through the command
// line: the row does not act on the run from inside the test's process, runs
// it once, and caps no memory (the cap is measured from the test's own
// process, which the program does not share).
bool plainRefusal(const BadInputCase& c, const EngineRun& engine) {
    return engine.ran && !engine.skipped && !engine.ok && !c.meanwhile && !c.midway && !c.after &&
           c.runsAtOnce == 1 && c.confine != Confine::MemoryCap;
}
#endif

#ifdef _WIN32
// Runs started together wait here until all have come. A mutex and a
// condition variable: the C++ library's own latch of the Windows build was
// seen waiting for good under wine, every run at it.
class Latch {
public:
    explicit Latch(int count) : left_(count) {}
    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--left_ <= 0) all_.notify_all();
        else all_.wait(lock, [&] { return left_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_;
    int left_;
};
#endif

// One row's run: its folders, its data sets, what stood there before, and
// what the engines told.
struct CaseRun {
    CaseRun(const BadInputCase& row, fs::path folder) : c(row), root(std::move(folder)) {}

    const BadInputCase& c;
    fs::path root, program, output;
    DataSet first, second;
    std::vector<nv::DataSetFiles> sources;  // both data sets, as the windows hand them over
    std::set<fs::path> programBefore, outputBefore;
    std::map<fs::path, std::string> before;  // every file below root, with its fingerprint
    // Runs started together wait for one another here: child processes at a
    // pipe; on Windows, where they are threads of the test process, at a latch.
#ifdef _WIN32
    std::unique_ptr<Latch> go;
#else
    int go[2] = {-1, -1};
#endif
    std::vector<EngineRun> merges, exports;

    Folders folders() const { return {program, output}; }
};

// Makes the row's folders and data sets, spoils them as the row says, and
// notes what stands there. False when the row could not be set up.
bool prepare(CaseRun& run) {
    const BadInputCase& c = run.c;
    run.program = run.root / "prog";
    run.output = run.root / "out";
    fs::create_directories(run.program);
    fs::create_directories(run.output);
    run.first = generated(run.root / "a", 1);
    run.second = generated(run.root / "b", 2);
    c.spoil(run.second, run.program, run.output);
    if (testing::Test::HasFatalFailure()) return false;
    run.programBefore = entriesOf(run.program);
    run.outputBefore = entriesOf(run.output);
    if (c.confine == Confine::Unprivileged) {
        handToUnprivileged(run.root);
        if (testing::Test::HasFatalFailure()) return false;
    }
    run.before = filesBelow(run.root);
    run.sources = {{run.first.kernDat, run.first.betrDat, run.first.diagDat},
                   {run.second.kernDat, run.second.betrDat, run.second.diagDat}};
#ifdef _WIN32
    run.go = std::make_unique<Latch>(c.runsAtOnce);
    return true;
#else
    const bool piped = ::pipe(run.go) == 0;
    EXPECT_TRUE(piped) << "no pipe for the runs started together";
    return piped;
#endif
}

// Waits for the other runs started together, if there are any.
void waitTogether(const CaseRun& run) {
    if (run.c.runsAtOnce == 1) return;
#ifdef _WIN32
    run.go->arriveAndWait();
#else
    char byte;
    (void)!::read(run.go[0], &byte, 1);
#endif
}

// The merge and the export as a child runs them, told as the child's reply.
std::function<std::string()> mergeBody(const CaseRun& run) {
    return [&run] {
        const BadInputCase& c = run.c;
        if (c.meanwhile) c.meanwhile(run.second);
        waitTogether(run);
        MergeUi ui;
        ui.midway = c.midway ? std::function<void()>([&] { c.midway(run.folders()); }) : nullptr;
        const auto outcome = nv::mergeDataSets(run.sources, run.program, today, ui);
        const auto shown = nv::mergeMessage(outcome);
        return encoded(Told{!outcome.failure, iconLetter(shown.severity), shown.text,
                            outcome.failure ? fs::path() : outcome.result.betrDat.parent_path()});
    };
}
std::function<std::string()> exportBody(const CaseRun& run) {
    return [&run] {
        const BadInputCase& c = run.c;
        if (c.meanwhile) c.meanwhile(run.second);
        waitTogether(run);
        ExportUi ui;
        ui.midway = c.midway ? std::function<void()>([&] { c.midway(run.folders()); }) : nullptr;
        const DataSet& second = run.second;
        const auto outcome = nv::buildWorkbook({second.kernDat, second.betrDat, second.diagDat}, run.output, today, ui);
        if (!outcome.failure) return encoded(Told{true, '-', {}, outcome.workbookFile});
        const auto shown = nv::exportFailureMessage(*outcome.failure);
        return encoded(Told{false, iconLetter(shown.severity), shown.text});
    };
}

// A merged data set holds every record of both data sets.
void checkMergedWhole(const CaseRun& run, const fs::path& result) {
    const DataSet &first = run.first, &second = run.second;
    EXPECT_EQ(records(result / "kernDat.txt"), records(first.kernDat) + records(second.kernDat)) << result;
    EXPECT_EQ(records(result / "betrDat.txt"), records(first.betrDat) + records(second.betrDat)) << result;
    EXPECT_EQ(records(result / "diagDat.txt"), records(first.diagDat) + records(second.diagDat)) << result;
}

#ifndef _WIN32
// A heavy row: runs killed at random moments publish only whole results, and
// touch no source.
void runKilled(CaseRun& run) {
    ::close(run.go[0]);
    ::close(run.go[1]);
    killAtRandomMoments(run.c.kills, run.program, mergedNames, mergeBody(run),
                        [&](const fs::path& result) { checkMergedWhole(run, result); });
    killAtRandomMoments(run.c.kills, run.output, workbookNames, exportBody(run),
                        [](const fs::path& xlsx) { EXPECT_TRUE(zipTestsWhole(xlsx)) << xlsx; });
    for (const auto& [p, print] : run.before) EXPECT_EQ(fingerprint(p), print) << p << " has changed";
}
#endif

// Runs each engine as many times at once as the row says, each in a child;
// on Windows, which has no fork, each in a thread of the test process.
void runEngines(CaseRun& run) {
    const BadInputCase& c = run.c;
#ifdef _WIN32
    const auto runAll = [&](const std::function<std::string()>& body) {
        std::vector<std::future<ChildRun>> started;
        for (int i = 0; i < c.runsAtOnce; ++i)
            started.push_back(std::async(std::launch::async, [&] { return inChild(c.confine, body, c.memoryHeadroom); }));
        std::vector<EngineRun> runs;
        for (auto& child : started) runs.push_back(decoded(child.get()));
        return runs;
    };
    run.merges = runAll(mergeBody(run));
    run.go = std::make_unique<Latch>(c.runsAtOnce);
    run.exports = runAll(exportBody(run));
#else
    const auto runAll = [&](const std::function<std::string()>& body) {
        std::vector<Child> children;
        for (int i = 0; i < c.runsAtOnce; ++i) children.push_back(startChild(c.confine, body, c.memoryHeadroom));
        if (c.runsAtOnce > 1) (void)!::write(run.go[1], std::string(c.runsAtOnce, 'g').data(), c.runsAtOnce);
        std::vector<EngineRun> runs;
        for (const Child& child : children) runs.push_back(decoded(finishChild(child)));
        return runs;
    };
    run.merges = runAll(mergeBody(run));
    run.exports = runAll(exportBody(run));
    ::close(run.go[0]);
    ::close(run.go[1]);
#endif
}

#ifdef NV_HAS_PROGRAM
// Each plain refusal once more through the command line, in the same
// confinement, its result named as the engine would have named it: the same
// words on standard error, exit status 1, nothing left. commandLine is a copy
// of the program that the row's account can run.
void runCommandLine(const CaseRun& run, const fs::path& commandLine) {
    const BadInputCase& c = run.c;
    const DataSet &first = run.first, &second = run.second;
    const auto refusedByCommandLine = [&](const EngineRun& engine, std::vector<std::string> args) {
        if (!plainRefusal(c, engine)) return;
        SCOPED_TRACE("command line " + args.front());
        const std::vector<std::string> secondFiles{"--kern", second.kernDat.string(), "--betr",
                                                   second.betrDat.string(), "--diag", second.diagDat.string()};
        args.insert(args.end() - 2, secondFiles.begin(), secondFiles.end());
        const ChildRun child = inChild(
            c.confine, [&] { return encoded(runProgram(commandLine, args)); }, c.memoryHeadroom);
        ASSERT_TRUE(child.ran && !child.skipped) << "the command line could not be run";
        const ProgramRun cli = decodedProgramRun(child.reply);
        EXPECT_EQ(cli.status, 1);
        EXPECT_EQ(cli.err, linesOf(engine.message));
        EXPECT_EQ(cli.out, "");
    };
    // The first data set as its folder, the spoiled second as its three files.
    refusedByCommandLine(run.merges[0],
                         {"merge", first.folder.string(), "--into", mergedNames.numbered(run.program, 1).string()});
    refusedByCommandLine(run.exports[0], {"export", "--output", workbookNames.numbered(run.output, 1).string()});
}
#endif

// What the runs of one engine left in its folder: their results and nothing
// else, no staging folder among it.
void checkLeftInFolder(const CaseRun& run, const std::vector<EngineRun>& runs, const fs::path& folder,
                       const std::set<fs::path>& entriesBefore, const ResultNames& names) {
    const BadInputCase& c = run.c;
    // Hidden folders that a row put there beforehand may stay; no run leaves one.
    for (const auto& name : hiddenFolders(folder))
        EXPECT_TRUE(entriesBefore.contains(folder / name)) << "a staging folder left behind: " << name;
    // Links are an attacker's; so is anything not named like a result where
    // an attacker acts in the middle of the run.
    std::set<fs::path> results, added;
    for (const auto& r : runs)
        if (r.ok) results.insert(r.result);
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
}

// What the runs of one engine told: the merge warns, the export shows an
// error; a finished merge shows its summary. A refusal names the file and
// line the row expects, or what it names instead.
void checkMessages(const CaseRun& run, const std::vector<EngineRun>& runs, const Expect& expect,
                   const fs::path& folder, std::size_t namedIndex, char refusedIcon, char acceptedIcon) {
    const BadInputCase& c = run.c;
    if (!c.notShown.empty()) {
        for (const auto& r : runs) EXPECT_THAT(r.message, testing::Not(HasSubstr(c.notShown)));
    }
    if (!expect.refused) {
        std::set<fs::path> results;
        for (const auto& r : runs) {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.icon, acceptedIcon);
            EXPECT_EQ(r.result.parent_path(), folder);
            EXPECT_FALSE(isSymlink(r.result)) << r.result << " is not the run's own";
            if (r.ok) results.insert(r.result);
        }
        EXPECT_EQ(results.size(), runs.size()) << "each run has a name of its own";
        return;
    }
    const EngineRun& r = runs[0];
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.icon, refusedIcon);
    EXPECT_THAT(r.message, EndsWith("\rNichts wurde verändert"));
    for (const auto& part : expect.shown) EXPECT_THAT(r.message, HasSubstr(part));
    if (expect.file) {
        EXPECT_THAT(r.message, HasSubstr("Datei: " + nv::displayPath(run.second.*expect.file)));
    } else if (!c.namedInstead.empty()) {
        EXPECT_THAT(r.message, HasSubstr(c.namedInstead.at(namedIndex)));
    } else {
        EXPECT_THAT(r.message, testing::Not(HasSubstr("Datei: ")));
    }
    if (expect.line > 0) {
        EXPECT_THAT(r.message, HasSubstr("\rZeile: " + std::to_string(expect.line)));
    } else {
        EXPECT_THAT(r.message, testing::Not(HasSubstr("Zeile: ")));
    }
}

// No file has changed, and new files lie only inside the results.
void checkNothingElseChanged(const CaseRun& run) {
    const auto after = filesBelow(run.root);
    for (const auto& [p, print] : run.before) {
        if (run.c.changedMeanwhile && p == run.second.*run.c.changedMeanwhile) continue;
        const auto now = after.find(p);
        EXPECT_TRUE(now != after.end() && now->second == print) << p << " has changed";
    }
    for (const auto& [p, print] : after) {
        if (run.before.contains(p)) continue;
        const bool inResult = std::any_of(run.merges.begin(), run.merges.end(), [&](const EngineRun& r) {
            return r.ok && p.parent_path() == r.result;
        }) || std::any_of(run.exports.begin(), run.exports.end(), [&](const EngineRun& r) { return r.ok && p == r.result; });
        EXPECT_TRUE(inResult) << p << " was written outside the results";
    }
}

// What was accepted is all there.
void checkResults(const CaseRun& run) {
    for (const auto& r : run.merges)
        if (r.ok) checkMergedWhole(run, r.result);
    for (const auto& r : run.exports) {
        if (!r.ok) continue;
        const auto rows = sheetRows(r.result);
        const auto dataRows = [](std::size_t n) { return n == 0 ? 1 : static_cast<int>(n) + 3; };
        EXPECT_EQ(rows.at("KernDat"), dataRows(records(run.second.kernDat)));
        EXPECT_EQ(rows.at("BetrDat"), dataRows(records(run.second.betrDat)));
        EXPECT_EQ(rows.at("DiagDat"), dataRows(records(run.second.diagDat)));
    }
}

void runCase(const BadInputCase& c, const fs::path& root, [[maybe_unused]] const fs::path& commandLine) {
    CaseRun run(c, root);
    if (!prepare(run)) return;
#ifndef _WIN32
    if (c.kills > 0) return runKilled(run);
#endif
    runEngines(run);
#ifdef NV_HAS_PROGRAM
    runCommandLine(run, commandLine);
#endif

    fs::permissions(run.program, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(run.output, fs::perms::owner_all, fs::perm_options::add);
    if (fs::is_regular_file(run.second.kernDat))
        fs::permissions(run.second.kernDat, fs::perms::owner_read, fs::perm_options::add);

    for (const auto& r : run.merges) ASSERT_TRUE(r.ran) << "the merge crashed or hung";
    for (const auto& r : run.exports) ASSERT_TRUE(r.ran) << "the export crashed or hung";
    if (run.merges[0].skipped || run.exports[0].skipped) {
        std::cout << "[ skipped  ] " << c.name << ": its confinement is not available in this build or account\n";
        return;
    }
    const EngineRun& merged = run.merges[0];
    const EngineRun& exported = run.exports[0];
    std::cout << "[ case     ] " << c.name << "\n  merge:  " << merged.icon << ' '
              << (merged.ok ? "ok " + merged.result.filename().string() : merged.message) << "\n  export: "
              << exported.icon << ' ' << (exported.ok ? "ok " + exported.result.filename().string() : exported.message)
              << "\n";
    {
        SCOPED_TRACE("merge");
        checkLeftInFolder(run, run.merges, run.program, run.programBefore, mergedNames);
        checkMessages(run, run.merges, c.merge, run.program, 0, 'W', 'I');
    }
    {
        SCOPED_TRACE("export");
        checkLeftInFolder(run, run.exports, run.output, run.outputBefore, workbookNames);
        checkMessages(run, run.exports, c.exportToo, run.output, 1, 'E', '-');
    }
    if (!c.summaryShows.empty()) {
        EXPECT_THAT(merged.message, HasSubstr(c.summaryShows));
    }
    checkNothingElseChanged(run);
    if (c.after) c.after(run.folders(), merged, exported);
    checkResults(run);
}

#ifdef NV_HAS_PROGRAM
// A copy of the program that every account may run, in a folder of its own
// below root: the build folder may lie where the unprivileged account cannot
// enter, such as a home folder of mode 0700.
fs::path programForEveryone(const fs::path& root) {
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const fs::path folder = root / "programm";
    fs::create_directories(folder);
    const fs::path copy = folder / programUnderTest().filename();
    copyProgram(copy);
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) fs::permissions(file.path(), everyone);
    fs::permissions(folder, everyone);
    fs::permissions(root, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    return copy;
}
#endif

}  // namespace

void runBadInputTable(const std::vector<BadInputCase>& table, const fs::path& root, bool heavy) {
#ifdef NV_HAS_PROGRAM
    const fs::path commandLine = heavy ? fs::path() : programForEveryone(root);
#else
    const fs::path commandLine;  // the build has no program to run the refusals through
#endif
    for (const auto& c : table) {
        if ((c.kills > 0) != heavy) continue;
        SCOPED_TRACE(c.name);
        runCase(c, root / c.name, commandLine);
        if (testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace nv::test
