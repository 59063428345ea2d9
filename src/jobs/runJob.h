#pragma once
// Running a merge or an export, for the windows and the command line alike:
// works out where the result goes, creates that folder when needed, and runs
// the engine. What the outcome means in words is in jobMessage.h.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/dataCheck.h"
#include "dataset/dataSetFiles.h"
#include "export/exportDriver.h"
#include "jobs/jobMessage.h"
#include "jobs/runContext.h"
#include "handover/handover.h"
#include "merge/mergeEngine.h"

namespace nv {

// A line to tell the user before the run, such as why the results go into the
// documents folder; the command line prints it, the windows show the folder
// in their own way and pass none.
using JobNotice = std::function<void(const std::string& text)>;

struct MergeJob {
    std::vector<DataSetFiles> sets;
    // The new folder the user named for the result, absolute, which must not
    // exist yet; without it the result gets the next numbered folder in the
    // result folder.
    std::optional<std::filesystem::path> into;
};

struct ExportJob {
    DataSetFiles set;
    // The new workbook file the user named, absolute, which must not exist
    // yet; without it the workbook gets the next numbered name in the result
    // folder.
    std::optional<std::filesystem::path> output;
};

// A merge and the check of its source data sets, made before it.
struct MergeJobOutcome : MergeOutcome {
    SourceFindings sources;  // the findings per source; never a failure (that refuses the merge)
};

// Too few data sets are refused before any folder is looked at or made, and
// a folder named that cannot be had before anything is read. Then the sources
// are checked (each file read once), and the merge refuses a source file that
// changed since; a check that cannot be done (an unreadable file, memory or
// threads running short, a request to end) refuses the merge before anything
// is written.
MergeJobOutcome runMergeJob(const MergeJob& job, const RunContext& context, mergeProgress& progress,
                            const JobNotice& notice = {});

// The same in two steps, so that a window can show the findings and ask
// before anything is written. The check refuses what runMergeJob refuses
// before it writes (a folder named that cannot be had, a file named twice, a
// check that cannot be done) and keeps the findings themselves and the stamps
// the files had while it read them.
struct MergeSourceCheck {
    std::vector<std::vector<Finding>> findings;  // per data set, in the order of the job's sets
    std::vector<std::size_t> counts;             // their numbers, kept when the findings are let go
    std::vector<SourceStamps> stamps;            // the same
    std::optional<Failure> failure;
    std::size_t findingCount() const;
};
MergeSourceCheck checkMergeSources(const MergeJob& job);
// Then the merge, which refuses a source file that no longer has the stamp
// it had at the check; check must have no failure.
MergeJobOutcome runCheckedMergeJob(const MergeJob& job, const MergeSourceCheck& check, const RunContext& context,
                                   mergeProgress& progress, const JobNotice& notice = {});

struct HandoverJob {
    std::vector<DataSetFiles> sets;  // one or more
    // The new folder the user named for the handover, as MergeJob::into.
    std::optional<std::filesystem::path> into;
    // An earlier key file, whose clients and episodes keep their pseudonyms.
    std::optional<std::filesystem::path> key;
};

struct HandoverJobOutcome : HandoverOutcome {
    SourceFindings sources;  // as for a merge
};

// A handover as a merge is run: a folder named that cannot be had is refused
// before anything is read, and so is an earlier key file that is not one of
// ours, is damaged or names a pseudonym twice; then the sources are checked,
// and the handover refuses a source file that changed since. The handover
// goes into the named folder or the result folder; its key always goes into
// the result folder, never beside a named folder, which may be on its way out.
HandoverJobOutcome runHandoverJob(const HandoverJob& job, const RunContext& context, mergeProgress& progress,
                                  const JobNotice& notice = {});

// The same in two steps, as for a merge: the check refuses what
// runHandoverJob refuses before it reads the sources, then checks them, and
// keeps the findings, the stamps and the earlier key's entries.
struct HandoverSourceCheck : MergeSourceCheck {
    KeyTable previous;
};
HandoverSourceCheck checkHandoverSources(const HandoverJob& job);
// Then the handover, which refuses a source file that no longer has the stamp
// it had at the check; check must have no failure.
HandoverJobOutcome runCheckedHandoverJob(const HandoverJob& job, const HandoverSourceCheck& check,
                                         const RunContext& context, mergeProgress& progress,
                                         const JobNotice& notice = {});

ExportOutcome runExportJob(const ExportJob& job, const RunContext& context, ExportProgress& progress,
                           const JobNotice& notice = {});

}  // namespace nv
