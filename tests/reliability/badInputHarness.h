#pragma once
// The harness of the bad-input tables. Each row spoils the second of two data
// sets (or the folders); the merge and the export then run on it alike, each
// in a child process, and the runner checks what the user is told (the file,
// and the line where there is one), that no result or staging folder is left
// behind, that no file has changed by a single byte and none appeared outside
// the results, and that what was accepted is all there. Each plain refusal
// runs once more through the program's command line, where the build has the
// program (not in the engine-only build).
//
// A child process lets a row take away the superuser's rights (file
// permissions do not bind the superuser), cap the size of files the way a full
// disk does or cap the memory, let a hostile user act in the middle of a run,
// start two runs at once, or kill a run at a random moment, without touching
// the test process. Windows has no such child: there each run is a call in
// the test process (runs started together are threads of it), and rows that
// need a child's powers are left out of the tables.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/childProcess.h"

namespace nv::test {

inline const std::string sep = "\xB7";  // the field separator of data-set files

// One data set as files; the paths are what the user picked.
struct DataSet {
    std::filesystem::path folder, kernDat, betrDat, diagDat;
    std::vector<std::filesystem::path> paths() const { return {betrDat, diagDat, kernDat}; }
};

// A generated data set of `clients` clients in folder.
DataSet generated(const std::filesystem::path& folder, std::uint64_t seed, std::size_t clients = 20);

// Replaces line number `line` (1-based, lines ended by CR LF) of a file.
void replaceLine(const std::filesystem::path& file, std::size_t line, const std::string& bytes);

// A care record of client 5 with `fields` fields in all, every one after the id "f".
std::string wideCareRecord(int fields);

bool isSymlink(const std::filesystem::path& p);

// What a row expects of one engine: refused with these texts at this line
// (0: the message names no line), or accepted.
struct Expect {
    bool refused = false;
    std::vector<std::string> shown;
    std::size_t line = 0;
    std::filesystem::path DataSet::*file = nullptr;  // the file the message names; null: see namedInstead
};
Expect accepted();
Expect refused(std::filesystem::path DataSet::*file, std::size_t line, std::vector<std::string> shown);

// Where a run's folders lie, for the hooks of a row.
struct Folders {
    std::filesystem::path program, output;
    std::filesystem::path root() const { return program.parent_path(); }
};

// What one run of the merge or the export gave.
struct EngineRun {
    bool ran = false;      // the child ended normally and reported
    bool skipped = false;  // its confinement is not available
    bool ok = false;
    char icon = '-';  // what the window shows: 'I'nformation, 'W'arning, 'E'rror, or '-' for no message
    std::string message;
    std::filesystem::path result;  // the published folder or workbook of a run that succeeded
};

struct BadInputCase {
    const char* name;
    // Spoils the second data set or the folders, in place or by changing the paths.
    std::function<void(DataSet&, std::filesystem::path& program, std::filesystem::path& output)> spoil;
    Expect merge, exportToo;
    Confine confine = Confine::None;
    // What the merge's and the export's message name instead of a data-set file.
    std::vector<std::string> namedInstead = {};
    std::size_t memoryHeadroom = 0;              // MemoryCap: bytes beyond what the child uses at its start
    // Runs in the child before the merge or export, for a row that acts while it reads.
    std::function<void(const DataSet&)> meanwhile = {};
    std::filesystem::path DataSet::*changedMeanwhile = nullptr;  // the source file that `meanwhile` changes
    // Runs inside each run once part of its result is written.
    std::function<void(const Folders&)> midway = {};
    // Checks what only this row can tell, after both engines ran.
    std::function<void(const Folders&, const EngineRun& merged, const EngineRun& exported)> after = {};
    std::string notShown = {};      // text that no message may show
    std::string summaryShows = {};  // what the merge's summary names
    int runsAtOnce = 1;             // runs of each engine started together
    int kills = 0;                  // runs of each engine killed at a random moment instead of one run
};

// Runs every row of table whose kills match `heavy` (rows with kills are the
// heavy ones), each in a folder of its own below root.
void runBadInputTable(const std::vector<BadInputCase>& table, const std::filesystem::path& root, bool heavy);

}  // namespace nv::test
