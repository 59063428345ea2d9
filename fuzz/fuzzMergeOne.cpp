// The merge of one data set on arbitrary files: the input is cut into the
// three files, then merged into fresh targets as the second data set of a
// merge whose first one ended on a large id. Whatever is accepted must come
// out with one record per source record, every client id above that id;
// whatever is refused names a file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "dataset/recordReader.h"
#include "fuzzFiles.h"
#include "merge/mergeEngine.h"
#include "records/records.h"

namespace {
// Whether every record of a result file has a client id in field `field` above `largest`.
bool allAbove(const std::filesystem::path& file, long field, std::int32_t largest) {
    nv::RecordReader reader(file);
    std::string record;
    while (reader.next(record))
        if (nv::parseClientId(nv::getField(record, field)).value <= largest) return false;
    return !reader.failure();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto offset = input.ConsumeIntegralInRange<std::int32_t>(0, 2147483647);
    const auto kern = nv::fuzz::writeInput("kernDat.txt", input.ConsumeRandomLengthString(4096));
    const auto betr = nv::fuzz::writeInput("betrDat.txt", input.ConsumeRandomLengthString(4096));
    const auto diag = nv::fuzz::writeInput("diagDat.txt", input.ConsumeRemainingBytesAsString());

    const auto out = nv::fuzz::scratch() / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const nv::DataSetFiles targets{out / "kernDat.txt", out / "betrDat.txt", out / "diagDat.txt"};
    nv::MergeTally tally;
    tally.dataSets = 1;
    tally.largestId = offset;
    std::optional<nv::Failure> failure;
    {
        nv::RecordWriter betrOut(targets.betrDat), diagOut(targets.diagDat), kernOut(targets.kernDat);
        failure = nv::mergeOneDataSet({kern, betr, diag}, {betrOut, diagOut, kernOut}, tally);
    }
    if (failure) {
        if (failure->file.empty() || failure->reason.empty()) std::abort();
        return 0;
    }
    if (tally.largestId < offset) std::abort();
    if (!allAbove(targets.kernDat, 2, offset) || !allAbove(targets.betrDat, 1, offset) ||
        !allAbove(targets.diagDat, 1, offset))
        std::abort();
    if (nv::fuzz::recordsIn(targets.kernDat) != nv::fuzz::recordsIn(kern)) std::abort();
    if (nv::fuzz::recordsIn(targets.betrDat) != nv::fuzz::recordsIn(betr)) std::abort();
    if (nv::fuzz::recordsIn(targets.diagDat) != nv::fuzz::recordsIn(diag)) std::abort();
    if (tally.clients != nv::fuzz::recordsIn(kern) || tally.episodes != nv::fuzz::recordsIn(betr))
        std::abort();
    return 0;
}
