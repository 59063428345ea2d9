// The bad-sets table: data sets that are not different data sets. The second
// data set is the first once more (its folder, or a copy of its bytes), a
// merged data set of which the first is a source, or names one file in two
// roles or a file of the first. Every row runs the merge and the export
// through the harness (badInputHarness.h), which also runs each plain refusal
// through the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "badInputHarness.h"
#include "merge/mergeEngine.h"
#include "support/progressRecorders.h"
#include "support/tempFolder.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;

const std::string onlyOnce = " Eine Datenmenge darf nur einmal zusammengeführt werden.";

// How the merge names data set n in its refusals.
std::string named(int n, const fs::path& folder) {
    return "Datenmenge " + std::to_string(n) + " (" + nv::displayPath(folder) + ")";
}

DataSet dataSetIn(const fs::path& folder) {
    return {folder, folder / "kernDat.txt", folder / "betrDat.txt", folder / "diagDat.txt"};
}

// Copies the files of the first data set over those of the second, s.
void copyFirstOver(const DataSet& s, const fs::path& program) {
    // Removed first: the C++ library of the Windows build does not overwrite in copy_file.
    for (const auto& file : dataSetIn(program.parent_path() / "a").paths()) {
        fs::remove(s.folder / file.filename());
        fs::copy_file(file, s.folder / file.filename());
    }
}

// The rows, for the folders below root that the harness gives each row.
std::vector<BadInputCase> badSetsTable(const fs::path& root) {
    const auto a = [&](const char* row) { return root / row / "a"; };
    const auto b = [&](const char* row) { return root / row / "b"; };
    const std::string twoRoles = "“). Eine Datenmenge besteht aus drei verschiedenen Dateien: kernDat, betrDat und diagDat.";
    return {
        {.name = "the same folder twice",
         .spoil = [](DataSet& s, const fs::path& program, auto&) { s = dataSetIn(program.parent_path() / "a"); },
         .merge = refused(nullptr, 0,
                          {named(2, a("the same folder twice")) + " ist dieselbe wie " + named(1, a("the same folder twice")) +
                           ": sie besteht aus denselben Dateien." + onlyOnce}),
         .exportToo = accepted()},
        {.name = "a byte-identical copy",
         .spoil = [](DataSet& s, const fs::path& program, auto&) { copyFirstOver(s, program); },
         .merge = refused(nullptr, 0,
                          {named(2, b("a byte-identical copy")) + " ist dieselbe wie " + named(1, a("a byte-identical copy")) +
                           ": ihre Dateien haben denselben Inhalt." + onlyOnce}),
         .exportToo = accepted()},
        // The first data set is the merged one's second source: its ids stand raised there.
        {.name = "a merged data set with one of its sources",
         .spoil =
             [](DataSet& s, const fs::path& program, auto&) {
                 const fs::path root = program.parent_path();
                 const DataSet first = dataSetIn(root / "a");
                 SilentMerge progress;
                 const auto merged = nv::mergeDataSets({{s.kernDat, s.betrDat, s.diagDat}, {first.kernDat, first.betrDat, first.diagDat}},
                                                       root, std::chrono::year{2026} / 3 / 1, progress, "merged");
                 ASSERT_FALSE(merged.failure) << merged.failure->message();
                 s = dataSetIn(root / "merged");
             },
         .merge = refused(nullptr, 0,
                          {named(1, a("a merged data set with one of its sources")) +
                           " wiederholt die Klienten und Betreuungen von " +
                           named(2, root / "a merged data set with one of its sources" / "merged") +
                           ": jeder ihrer Klienten und jede ihrer Betreuungen steht dort schon. Wurde eine "
                           "zusammengeführte Datenmenge mit einer ihrer Quellen gewählt?" + onlyOnce}),
         .exportToo = accepted()},
        // Not every record of either stands in the other: two data sets, merged as they are.
        {.name = "a copy with one client changed",
         .spoil =
             [](DataSet& s, const fs::path& program, auto&) {
                 copyFirstOver(s, program);
                 std::string kern = readBytes(s.kernDat);
                 kern.insert(kern.find("\r\n"), "x");
                 writeBytes(s.kernDat, kern);
             },
         .merge = accepted(),
         .exportToo = accepted()},
        {.name = "the same file as kernDat and betrDat",
         .spoil = [](DataSet& s, auto&, auto&) { s.betrDat = s.kernDat; },
         .merge = refused(&DataSet::betrDat, 0,
                          {"Die als betrDat gewählte Datei ist dieselbe wie die als kernDat gewählte („" +
                           nv::displayPath(b("the same file as kernDat and betrDat") / "kernDat.txt") + twoRoles}),
         .exportToo = refused(&DataSet::betrDat, 0, {"Die als betrDat gewählte Datei ist dieselbe wie die als kernDat"})},
        {.name = "a hard link to kernDat as diagDat",
         .spoil =
             [](DataSet& s, auto&, auto&) {
                 fs::create_directory(s.folder / "link");
                 fs::create_hard_link(s.kernDat, s.folder / "link" / "diagDat.txt");
                 s.diagDat = s.folder / "link" / "diagDat.txt";
             },
         .merge = refused(&DataSet::diagDat, 0,
                          {"Die als diagDat gewählte Datei ist dieselbe wie die als kernDat gewählte („" +
                           nv::displayPath(b("a hard link to kernDat as diagDat") / "kernDat.txt") + twoRoles}),
         .exportToo = refused(&DataSet::diagDat, 0, {"Die als diagDat gewählte Datei ist dieselbe wie die als kernDat"})},
        {.name = "a file of the first data set in the second",
         .spoil = [](DataSet& s, const fs::path& program, auto&) { s.diagDat = program.parent_path() / "a" / "diagDat.txt"; },
         .merge = refused(&DataSet::diagDat, 0,
                          {"Die Datei gehört zu " + named(1, a("a file of the first data set in the second")) +
                           " und zu " + named(2, b("a file of the first data set in the second")) +
                           "; ihre Datensätze kämen zweimal in die zusammengeführte Datenmenge."}),
         .exportToo = accepted()},
    };
}

class BadSets : public testing::Test {
protected:
    TempFolder dir;
};

TEST_F(BadSets, DataSetsGivenTwiceOrFilesInTwoRolesAreRefused) {
    runBadInputTable(badSetsTable(dir.path()), dir.path(), false);
}

}  // namespace
}  // namespace nv::test
