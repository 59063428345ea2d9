#pragma once
// The words for the end of a merge or an export, as the windows show them in
// a message box and the command line prints them: plain UTF-8 text, lines
// separated by CR, and how grave it is.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dataset/dataSetFiles.h"
#include "handover/handover.h"
#include "merge/mergeEngine.h"

namespace nv {

struct JobMessage {
    enum class Severity { Information, Warning, Error };
    Severity severity;
    std::string text;
};

// The summary of a finished merge, or the warning for a refused one.
JobMessage mergeMessage(const MergeOutcome& outcome);

// The summary of a finished handover (its folder, the counts, the key file
// and how to keep it), or the warning for a refused one.
JobMessage handoverMessage(const HandoverOutcome& outcome);

// An error: the failure's lines under a lead that tells how far the export
// got, then the closing line.
JobMessage exportFailureMessage(const Failure& failure);

// A notice: the workbook was saved, but no program opened it; where it lies.
JobMessage workbookNotOpenedMessage(const std::filesystem::path& workbook);

// The check of a data set that the reader refused: the failure's lines under
// a lead; a request to end the program says all by itself.
JobMessage checkFailureMessage(const Failure& failure);

// After an export: how many findings the check made and on which sheet they
// stand.
JobMessage exportFindingsMessage(std::size_t findings);

// The check of a merge's source data sets: the number of findings of each
// data set checked, or why the check could not go on.
struct SourceFindings {
    std::vector<std::size_t> findings;
    std::optional<Failure> failure;
};

// After a merge: when its source data sets have findings, their number per
// data set (a data set without any is not named) and where to see them one
// by one; when the check could not be done, why. Nothing when all is well,
// and nothing for a request to end the program.
std::optional<JobMessage> sourceCheckMessage(const SourceFindings& sources, const std::vector<DataSetFiles>& sets);

// Before a merge whose sources have findings: their number, per data set
// (a data set without any is not named), that nothing is written yet, and
// what the user may choose.
std::string sourceFindingsLead(const std::vector<std::size_t>& counts, const std::vector<DataSetFiles>& sets);

}  // namespace nv
