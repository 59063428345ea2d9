#pragma once
// The harness of the bad-input table: a case spoils the second of two
// generated data sets (or the folders), then the merge and the export run on
// it, each in a child process, and the harness checks what the user is told
// (icon, file, line), that no result is left behind and that no source file
// has changed by a single byte.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/childProcess.h"

namespace nv::test {

// One data set as files; the paths are what the user picked.
struct DataSet {
    std::filesystem::path folder, kernDat, betrDat, diagDat;
    std::vector<std::filesystem::path> paths() const { return {betrDat, diagDat, kernDat}; }
};

DataSet generated(const std::filesystem::path& folder, std::uint64_t seed, std::size_t clients = 20);

// Replaces line number `line` (1-based, lines ended by CR LF) of a file.
void replaceLine(const std::filesystem::path& file, std::size_t line, const std::string& bytes);

// What a case expects of one engine: refused with these texts at this line
// (0: the message names no line), or accepted.
struct Expect {
    bool refused = false;
    std::vector<std::string> shown;
    std::size_t line = 0;
    std::filesystem::path DataSet::*file = nullptr;  // the file the message names; null: see Case::namedInstead
};
inline Expect accepted() { return {}; }
inline Expect refused(std::filesystem::path DataSet::*file, std::size_t line, std::vector<std::string> shown) {
    return {true, std::move(shown), line, file};
}

struct BadInputCase {
    const char* name;
    // Spoils the second data set, or the program and output folders.
    std::function<void(DataSet&, const std::filesystem::path& program, const std::filesystem::path& output)> spoil;
    Expect merge, exportToo;
    Confine confine = Confine::None;
    std::vector<std::string> namedInstead = {};  // merge, export: what the message names instead of a data-set file
};

// Runs one case in the folder root. The merge warns and a finished merge
// shows its summary; the export shows an error.
void runBadInputCase(const BadInputCase& c, const std::filesystem::path& root);

}  // namespace nv::test
