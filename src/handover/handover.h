#pragma once
// The handover: a data set to hand on, made of one or more data sets, in
// which no client can be told by name or address. The sources are merged as
// the merge joins them (mergeSourcesInto), and then
//   - kernDat keeps of each client only the pseudonym, the betrao code, the
//     region (the first two digits of the postcode), the sex and the year of
//     birth, written as 1 July of that year; every other field is empty;
//   - betrDat and diagDat keep their codes and dates; their memo fields, the
//     fields that the header definitions leave unnamed ("VOID") and any field
//     beyond those they name are empty;
//   - client ids and episode ids are replaced by pseudonyms (keyFile.h),
//     drawn at random from the system's secure source, each one unique;
//   - records stand in the order of the pseudonyms: clients by client
//     pseudonym, episodes and diagnoses by client and then episode pseudonym.
// The key, which pseudonym stands for which client or episode of which data
// set, is written as a file of its own in another folder that stays with the
// centre. Given an earlier key, a client or episode of a data set of the same
// folder name and the same own id keeps its pseudonym there, and the new key
// holds the earlier entries as well as the new ones.
//
// What the handover holds while it works: every merged record once, in large
// blocks of memory (about the size of the merged files), and per record its
// ids (32 bytes), per client and episode its pseudonym and key entry: for two
// data sets of 100,000 clients each (177 MB) about 290 MB at the peak. While
// the merge reads, two helper threads draw the pseudonyms and make the blocks
// ready; the three files and the key are then sorted and written side by side.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dataset/dataSetFiles.h"
#include "handover/keyFile.h"
#include "merge/mergeEngine.h"

namespace nv {

struct HandoverRequest {
    std::vector<DataSetFiles> sources;
    std::filesystem::path folder;     // where the handover's folder goes
    std::string exactName;            // the folder's name; empty: "weitergabe-<ddmmyyyy>_<n>"
    std::filesystem::path keyFolder;  // where the key file goes: the centre's results folder
    std::chrono::year_month_day today;
    const KeyTable* previous = nullptr;  // an earlier key, whose pseudonyms stay
    std::vector<SourceStamps> expected;  // as for mergeDataSets
    PublishGate mayPublish;              // as for mergeDataSets: asked before the key is published
};

struct HandoverOutcome {
    // Why it refused: no data set, data sets that the merge refuses, two data
    // sets in folders of the same name (the key could not tell them apart), a
    // failed read or write, a result that could not be published, or a
    // request to end the program (Interrupted). Then nothing is left behind.
    std::optional<Failure> failure;
    DataSetFiles result;              // the handover's files; empty paths when it refused
    std::filesystem::path keyFile;    // the new key file
    std::size_t clients = 0;          // records in the handover's kernDat
    std::size_t episodes = 0;         // records in its betrDat
    std::size_t keptPseudonyms = 0;   // clients and episodes that kept the earlier key's pseudonym
    std::size_t newPseudonyms = 0;    // clients and episodes given a new one
};

// Makes the handover and its key. Both are written in private staging folders
// and published whole, the key first: should the handover then not be
// published, the key goes again.
HandoverOutcome makeHandover(const HandoverRequest& request, mergeProgress& progress);

// The stems of the handover's and the key's names, for the numbered names
// and staging folders of the day.
inline constexpr const char* handoverStem = "weitergabe-";
inline constexpr const char* keyFileStem = "zuordnung-";

}  // namespace nv
