#pragma once
// The merge engine: joins two or more data sets into one new data set in a
// folder "mergedDB-<ddmmyyyy>_<n>" beside the program, raising the client ids
// of each data set after the first above every client id already in the
// result, so that the clients of different data sets stay apart.
//
// Records stay Windows-1252 bytes from source to result; only the client id
// field is read and rewritten. Every file is streamed record by record; what
// the merge keeps of a data set is eight bytes a client and care-episode
// record, to tell a data set given twice or one that repeats another.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "records/clientId.h"
#include "dataset/dataSetFiles.h"
#include "dataset/numberedNames.h"
#include "dataset/recordWriter.h"
#include "platform/platformFiles.h"

namespace nv {

// How the engine shows its progress; the merge window implements it.
class mergeProgress {
public:
    virtual ~mergeProgress() = default;
    virtual void showStatus(const std::string& text) = 0;  // UTF-8
    virtual void startProgress(int n) = 0;                  // bar from 0 to n, value 0
    virtual void markDataSet(int i) = 0;                    // data set i (1-based) is being merged
    virtual void setProgress(int value) = 0;
};

// The three files of the result while they are written, open for the whole
// merge, or what takes the merged records on instead.
struct MergeWriters {
    RecordSink& betrDat;
    RecordSink& diagDat;
    RecordSink& kernDat;
};

// What the merge has written so far: the number of data sets, the largest
// client id in the result (kernDat field 2, betrDat and diagDat field 1; at
// least 0) and the record counts of the result's kernDat and betrDat.
struct MergeTally {
    std::size_t dataSets = 0;
    std::int32_t largestId = 0;
    std::size_t clients = 0;
    std::size_t episodes = 0;
    // What the ids of the data set merged last were raised by (0 for the
    // first): its ids in the result are its own ids plus this offset.
    std::int64_t offset = 0;
};

// What the merge learns of a data set while it reads it: of each file
// (kernDat, betrDat, diagDat) its size and a hash of its records, and a hash
// of each client and care-episode record apart from its ids (kernDat fields
// 1 and 2, betrDat field 1), which the merge writes anew. Two data sets with
// the same sizes and hashes hold the same bytes; a data set whose client and
// care-episode records all stand in another one repeats its clients, as a
// merged data set repeats those of its sources.
struct DataSetPrint {
    std::uint64_t sizes[3]{};
    std::uint64_t hashes[3]{};
    std::vector<std::uint64_t> clients, episodes;
};

// What a merge has done: the files it wrote and their record counts, or why
// it refused.
struct MergeOutcome {
    // Why the merge refused: fewer than two data sets (TooFewDataSets), a
    // folder that cannot be made (NotStarted), an unreadable source, a record
    // whose client id cannot be renumbered, a file given twice, a data set
    // given twice or repeated by another, a failed write or a result that
    // could not be published (Stopped), or a request to end the program
    // (Interrupted). Then nothing is left behind.
    std::optional<Failure> failure;
    DataSetFiles result;       // the files written; empty paths when it refused
    std::size_t clients = 0;   // records in the result's kernDat
    std::size_t episodes = 0;  // records in the result's betrDat
};

// The stamps of a data set's three files as a look at them before the merge
// found them.
struct SourceStamps {
    FileStamp kernDat, betrDat, diagDat;
};

// Merges the data sets into a new folder in programFolder. The result is
// written into a private staging folder there and appears under its numbered
// name only when it is whole; a name taken meanwhile makes it take the next
// number. Given exactName, the folder takes exactly that name instead, and the
// merge is refused (EEXIST) when the name is taken when the result is done.
// Given the stamps a look before the merge found (expected[i] for sources[i]),
// a source file whose stamp differs when the merge opens it is refused as
// changed, so that what was looked at is what is merged. Given mayPublish,
// the whole result is published only when it returns nothing; a failure it
// returns is the merge's, and the result goes (a check of the sources that
// runs beside the merge has the last word this way).
using PublishGate = std::function<std::optional<Failure>()>;
MergeOutcome mergeDataSets(const std::vector<DataSetFiles>& sources,
                           const std::filesystem::path& programFolder, std::chrono::year_month_day today,
                           mergeProgress& progress, const std::string& exactName = {},
                           const std::vector<SourceStamps>& expected = {}, const PublishGate& mayPublish = {});

// "mergedDB-" + dateStamp(today) + "_" + the next running number of that day
// among the entries of programFolder. The name alone, without a path.
std::string buildOutputFolderName(const std::filesystem::path& programFolder, std::chrono::year_month_day today);

// Appends one data set to the three target files: kernDat records get an
// empty field 1 and their id raised by the data set's offset, betrDat and
// diagDat records field 1 raised by the same offset; every other byte is
// copied. The first data set (tally.dataSets 0) keeps its ids. Every later
// one is raised by tally.largestId + max(0, 1 - m), m being its smallest
// client id in any of its three files, so that all its ids come out above
// every id in the result so far, those of episodes without their client
// included. That offset is known only at the data set's end: the data set is
// written with tally.largestId alone, and only when it holds an id below 1
// is what it wrote taken back and written again with the whole offset.
// Updates tally, and print when given. Returns the failure that stopped it, if any.
// Given expected, a source file whose stamp differs from it is refused as changed.
std::optional<Failure> mergeOneDataSet(const DataSetFiles& source, const MergeWriters& targets, MergeTally& tally,
                                       DataSetPrint* print = nullptr, const SourceStamps* expected = nullptr);

// Merges the data sets one after the other into targets, as mergeDataSets
// does in its staging folder: each by mergeOneDataSet, then the refusal of a
// data set given twice or repeated by another. One data set alone is merged
// too. When perSet is given, it receives the tally after each data set, from
// which a caller tells the data set of an id in the result (the ids of data
// set i lie above perSet[i-1].largestId and up to perSet[i].largestId) and
// its own id (that id less perSet[i].offset). The targets are left open.
std::optional<Failure> mergeSourcesInto(const std::vector<DataSetFiles>& sources, const MergeWriters& targets,
                                        MergeTally& tally, mergeProgress& progress,
                                        const std::vector<SourceStamps>& expected = {},
                                        std::vector<MergeTally>* perSet = nullptr);

// Why data sets do not name their own files: a data set that names one file
// in two roles, two data sets of the same three files, or one file in two
// data sets. Looked at before anything is read, by the merge and by a job
// before it checks the sources.
std::optional<Failure> filesGivenTwice(const std::vector<DataSetFiles>& sources);

// The text before the last "\", "/" or ":" of path; empty when it has none.
std::string folderOfPath(std::string_view path);


}  // namespace nv
