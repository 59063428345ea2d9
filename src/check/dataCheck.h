#pragma once
// The data check: what is wrong inside a data set, the things that the merge
// carries along and the evaluation sheet quietly passes over. Each of the
// three files is read once, in pieces that several threads look over side by
// side; what depends on the records before (kernDat, then betrDat, then
// diagDat, line by line) is done in that order afterwards. Only the keys are
// kept in memory, and the findings. Files held whole already (by an export)
// are looked over in blocks of records, their keys found through the indexes
// the evaluation sheet is made with.
//
// What the check finds (the rules stand in checkRules.h):
// - every file: an empty line; a client id that is no integer, which the
//   merge refuses, or one not written plainly ("007", "+7", " 7"), which the
//   merge writes as its number while "Auswertung" compares it as text; a
//   record with another number of fields than its file's records have by the
//   header definitions (kernDat 11, betrDat 192, diagDat 246);
// - kernDat: a client id that stands a second time (each line after the
//   first), or that is the same number as an earlier one written otherwise;
//   a birth date (field 10) that is no date dd.mm.yyyy, lies before 1900, or
//   after the begin of one of the client's episodes;
// - betrDat: an episode whose client is not in kernDat; the same client and
//   episode id a second time; a begin or end (fields 3 and 4) that is no date
//   (an empty end is an episode still running) or lies before 1900; an end
//   before the begin; an episode without a diagDat record, which
//   "Auswertung" leaves out;
// - diagDat: a record whose episode is not in betrDat, or whose client is not
//   in kernDat; the same client and episode id a second time; no group or
//   more than one flagged as the main diagnosis.
// Apart from the numbers of client ids, ids compare as texts, byte for byte,
// as the evaluation sheet compares them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dataset/dataSetFiles.h"

namespace nv {

// The files of a data set in the order findings are sorted: the data set's
// fixed order, betrDat, diagDat, kernDat.
enum class CheckedFile : unsigned char { BetrDat, DiagDat, KernDat };

// One thing wrong in a record.
struct Finding {
    CheckedFile file;
    std::size_t line;     // 1-based
    std::string client;   // the record's client id (Windows-1252), empty when it has none
    std::string episode;  // the record's episode id (Windows-1252); empty in kernDat
    std::string text;     // what is wrong (UTF-8)
};

struct DataSetCounts {
    std::size_t clients = 0;    // kernDat records
    std::size_t episodes = 0;   // betrDat records
    std::size_t diagnoses = 0;  // diagDat records
    // The smallest and largest client id of kernDat that is an integer
    // (blanks and a sign allowed, within 32 bits); nothing when none is.
    std::optional<std::int32_t> smallestId, largestId;
};

struct CheckOutcome {
    DataSetFiles files;
    // Sorted by file (CheckedFile) and line; findings of one line in the order
    // they were found.
    std::vector<Finding> findings;
    DataSetCounts counts;
    // A file that the reader refused (as the merge and the export refuse it),
    // or a request to end the program; then findings and counts are those of
    // the part read so far.
    std::optional<Failure> failure;
};

CheckOutcome checkDataSet(const DataSetFiles& set);

// A file read by the check is cut into pieces of this many bytes, which its
// threads frame and look over side by side; a record belongs to the piece in
// which its line begins.
inline constexpr std::size_t checkPieceBytes = std::size_t{512} << 10;

// The same check over the three files of set already read whole, through
// indexes of their keys that it builds itself.
class SourceFile;
CheckOutcome checkDataSet(const DataSetFiles& set, const SourceFile& kernDat, const SourceFile& betrDat,
                          const SourceFile& diagDat);
// The same through the indexes of the client and the care file (kernDat and
// betrDat, held whole) that the evaluation sheet is made with, so that an
// export checks the very bytes it shows and holds their keys once; they and
// diagDat must stay as they are until it returns.
class RecordIndex;
CheckOutcome checkDataSet(const DataSetFiles& set, const RecordIndex& clients, const RecordIndex& episodes,
                          const SourceFile& diagDat);

// Checks several data sets side by side, as many at a time as the machine has
// cores, and hands each outcome to take in the order of sets. When take
// returns false no further outcome is handed over; checks already running are
// finished first, and no other is started.
void checkDataSets(const std::vector<DataSetFiles>& sets,
                   const std::function<bool(std::size_t index, CheckOutcome&& outcome)>& take);

// The path of a data set's file.
const std::filesystem::path& fileOf(const DataSetFiles& set, CheckedFile file);

// "kernDat", "betrDat", "diagDat".
const char* roleName(CheckedFile file);

}  // namespace nv
