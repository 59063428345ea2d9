#include "jobs/runJob.h"

#include <cerrno>
#include <cstdio>
#include <future>
#include <new>
#include <utility>
#include <system_error>
#include <thread>

#include "base/failure.h"
#include "base/pathText.h"
#include "check/dataCheck.h"
#include "dataset/recordReader.h"
#include "jobs/resultFolder.h"
#include "platform/parallelWork.h"
#include "platform/platformFiles.h"
#include "platform/usableCores.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// The name of the entry a path ends in, as the engine takes names: UTF-8 on
// Windows, the bytes as given elsewhere. A trailing separator is ignored.
std::string entryName(const fs::path& p) {
    return utf8Of(p.has_filename() ? p.filename() : p.parent_path().filename());
}

// The path made absolute, as the system takes it.
fs::path absolutePathOf(const fs::path& p) {
    std::error_code ec;
    const fs::path full = fs::absolute(p, ec);
    return ec ? p : full.lexically_normal();
}

// The folder a path's entry lies in.
fs::path folderOf(const fs::path& p) { return p.has_filename() ? p.parent_path() : p.parent_path().parent_path(); }

// 0 when nothing is called p yet, else EEXIST; a name that cannot be had is
// refused before anything is read. Taken later, while the run works, it is
// refused when the result is done: nothing is ever replaced.
int nameIsFree(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) ? EEXIST : 0;
}

// Why the system would not take the path of a result: longer than it lets
// every program use (the workbook's spreadsheet program too).
std::optional<std::string> tooLong(const fs::path& longest, bool inside) {
    const std::optional<std::size_t> limit = pathLengthLimit();
    const std::size_t length = pathLength(absolutePathOf(longest));
    if (!limit || length <= *limit) return std::nullopt;
    return std::string(inside ? "Der Pfad der Dateien darin wäre " : "Der Pfad wäre ") + groupedNumber(static_cast<long long>(length)) +
           " Zeichen lang; das System lässt auf diesem Rechner höchstens " + std::to_string(*limit) +
           " Zeichen zu, weil lange Pfade nicht eingeschaltet sind.";
}

// Why a named folder or file cannot be had, before anything is read: its
// name is taken, or the folder it would lie in is not the user's own (there
// others could rename or remove it). A folder that does not exist is left to
// the engine, which says so.
// The folder of a merge, whose files lie inside it, or the export's file.
std::optional<std::string> placeRefused(const fs::path& p, bool holdsDataSet) {
    if (const int err = entryName(p).empty() ? ENOENT : nameIsFree(p)) return describeErrno(err);
    if (const auto why = tooLong(holdsDataSet ? p / "kernDat.txt" : p, holdsDataSet)) return why;
    std::error_code ec;
    if (fs::is_directory(folderOf(p), ec) && !isUsersOwnFolder(folderOf(p))) return notUsersOwnText(folderOf(p));
    return std::nullopt;
}

// When the results go into the documents folder because other accounts may
// change the program's folder, says so.
void sayWhyInDocuments(const ResultFolder& results, const JobNotice& notice) {
    if (!notice || results.why != ResultFolder::Why::NotUsersOwn || results.path.empty()) return;
    notice("Der Ordner des Programms „" + displayPath(results.programFolder) +
           "“ gehört nicht Ihnen allein: andere Benutzer dürfen dort Ihre Einträge umbenennen oder löschen; die "
           "Ergebnisse kommen deshalb in den Ordner „" +
           displayPath(results.path) + "“.");
}

// The stamp of a file now; nothing when it cannot be opened (the check then says why).
std::optional<FileStamp> stampOf(const fs::path& p) {
    FileStamp stamp;
    const char* notRegular = nullptr;
    std::FILE* file = openForReading(p, stamp, notRegular);
    if (!file) return std::nullopt;
    std::fclose(file);
    return stamp;
}

// The stamps of a data set's three files now; nothing when one cannot be had.
std::optional<SourceStamps> stampsOf(const DataSetFiles& set) {
    const auto kern = stampOf(set.kernDat), betr = stampOf(set.betrDat), diag = stampOf(set.diagDat);
    if (!kern || !betr || !diag) return std::nullopt;
    return SourceStamps{*kern, *betr, *diag};
}

// The check of the merge's sources before the merge, each file read once more,
// and the stamps their files had while it looked: the merge then refuses a
// file that no longer has its stamp, so that the findings are those of the
// bytes merged. A file that changed while the check read it is refused here.
// With stamped, the stamps stand in result already.
void checkSources(const std::vector<DataSetFiles>& sets, MergeSourceCheck& result, bool stamped = false) {
    ShortageFailures shortage("Für die Prüfung der Quell-Datenmengen reicht der Arbeitsspeicher nicht aus.");
    auto& stamps = result.stamps;
    try {
        if (!stamped) {
            stamps.clear();
            stamps.reserve(sets.size());
            for (const DataSetFiles& set : sets) stamps.push_back(stampsOf(set).value_or(SourceStamps{}));
        }
        checkDataSets(sets, [&](std::size_t, CheckOutcome&& outcome) {
            if (outcome.failure) {
                result.failure = std::move(outcome.failure);
                return false;
            }
            result.counts.push_back(outcome.findings.size());
            result.findings.push_back(std::move(outcome.findings));
            return true;
        });
        for (std::size_t i = 0; i < sets.size() && !result.failure; ++i)
            for (const auto& [file, before] : {std::pair{&sets[i].kernDat, stamps[i].kernDat},
                                               std::pair{&sets[i].betrDat, stamps[i].betrDat},
                                               std::pair{&sets[i].diagDat, stamps[i].diagDat}})
                if (!result.failure && stampOf(*file) != before) result.failure = changedWhileRead(*file);
    } catch (const std::bad_alloc&) {
        result.findings.clear();
        result.failure = std::move(shortage.memory);
    } catch (const std::system_error&) {  // a thread of the check could not be started
        result.failure = std::move(shortage.threads);
    }
}

// The stamps of the sets' files now, into check, for a check that then runs
// beside the merge or the handover.
std::optional<Failure> stampSources(const std::vector<DataSetFiles>& sets, MergeSourceCheck& check) {
    try {
        check.stamps.reserve(sets.size());
        for (const DataSetFiles& set : sets) check.stamps.push_back(stampsOf(set).value_or(SourceStamps{}));
    } catch (const std::bad_alloc&) {
        return ShortageFailures("Für die Prüfung der Quell-Datenmengen reicht der Arbeitsspeicher nicht aus.").memory;
    }
    return std::nullopt;
}

// The verdict of a check running beside: waits for it the first time it is
// asked, then tells its failure, if any.
class CheckVerdict {
public:
    CheckVerdict(std::future<void>& checking, const MergeSourceCheck& check) : checking_(checking), check_(check) {}
    std::optional<Failure> operator()() const {
        if (checking_.valid()) checking_.get();
        return check_.failure;
    }

private:
    std::future<void>& checking_;
    const MergeSourceCheck& check_;
};

}  // namespace

std::size_t MergeSourceCheck::findingCount() const {
    std::size_t n = 0;
    for (const std::size_t count : counts) n += count;
    return n;
}

namespace {

// What a merge of at least two data sets refuses before it reads them.
std::optional<Failure> refusedUnread(const MergeJob& job) {
    // The merge writes in a private folder beside the named one, which takes
    // that name when whole.
    if (const auto why = job.into ? placeRefused(*job.into, true) : std::nullopt)
        return Failure{{}, 0,
                       "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. " + *why +
                           "\rOrdner: " + displayPath(*job.into),
                       Failure::Kind::NotStarted};
    // Data sets that name one file twice are refused as the merge refuses them, unchecked.
    return filesGivenTwice(job.sets);
}

}  // namespace

MergeSourceCheck checkMergeSources(const MergeJob& job) {
    MergeSourceCheck check;
    // Too few data sets are refused by the engine before anything else.
    if (job.sets.size() < 2) return check;
    if ((check.failure = refusedUnread(job))) return check;
    checkSources(job.sets, check);
    return check;
}

MergeJobOutcome runCheckedMergeJob(const MergeJob& job, const MergeSourceCheck& check, const RunContext& context,
                                   mergeProgress& progress, const JobNotice& notice) {
    const bool enough = job.sets.size() >= 2;
    MergeJobOutcome outcome;
    outcome.sources.findings = check.counts;
    const auto merged = [&](MergeOutcome&& merge) {
        static_cast<MergeOutcome&>(outcome) = std::move(merge);
        return std::move(outcome);
    };
    if (job.into) return merged(mergeDataSets(job.sets, folderOf(*job.into), context.today, progress,
                                              entryName(*job.into), check.stamps));
    const ResultFolder results = resultFolder(context);
    if (enough) {
        sayWhyInDocuments(results, notice);
        outcome.failure = makeResultFolder(results);
    }
    if (outcome.failure) return outcome;
    return merged(mergeDataSets(job.sets, results.path, context.today, progress, {}, check.stamps));
}

namespace {

// The check and then the merge, one after the other.
MergeJobOutcome checkThenMerge(const MergeJob& job, const RunContext& context, mergeProgress& progress,
                               const JobNotice& notice) {
    // The sources are checked before anything is written; a check that cannot
    // be done refuses the merge.
    MergeSourceCheck check = checkMergeSources(job);
    // Only their numbers are told after the merge.
    check.findings.clear();
    check.findings.shrink_to_fit();
    if (check.failure) {
        MergeJobOutcome outcome;
        outcome.failure = check.failure;
        return outcome;
    }
    return runCheckedMergeJob(job, check, context, progress, notice);
}

// The check of a job's sources beside the job. On a thread of its own it
// gives way to the job on the processors, so that where the cores are few the
// job comes first; where no thread starts, it runs on the job's own thread
// when its verdict is asked, which keeps its claim.
std::future<void> checkBeside(const std::vector<DataSetFiles>& sets, MergeSourceCheck& check) {
    const std::thread::id jobThread = std::this_thread::get_id();
    return besideThis([&sets, &check, jobThread] {
        if (std::this_thread::get_id() != jobThread) yieldProcessorsToOtherWork();
        checkSources(sets, check, true);
    });
}

}  // namespace

MergeJobOutcome runMergeJob(const MergeJob& job, const RunContext& context, mergeProgress& progress,
                            const JobNotice& notice) {
    // Into a results folder not made yet, the check and the merge go one
    // after the other, so that a check that refuses leaves no folder behind.
    const ResultFolder results = job.into ? ResultFolder{} : resultFolder(context);
    std::error_code ec;
    if (job.sets.size() < 2 || (!job.into && !fs::is_directory(results.path, ec)))
        return checkThenMerge(job, context, progress, notice);
    MergeJobOutcome outcome;
    if ((outcome.failure = refusedUnread(job))) return outcome;

    // Else the check runs beside the merge, from the files' stamps as they
    // are now. The merge writes in its private folder meanwhile and waits for
    // the check's verdict before its result appears; a check that refuses has
    // the last word, as when it runs first, and the result goes.
    MergeSourceCheck check;
    if ((outcome.failure = stampSources(job.sets, check))) return outcome;
    std::future<void> checking = checkBeside(job.sets, check);
    const CheckVerdict verdict{checking, check};
    MergeOutcome merged;
    if (job.into) {
        merged = mergeDataSets(job.sets, folderOf(*job.into), context.today, progress, entryName(*job.into),
                               check.stamps, verdict);
    } else if (auto failure = makeResultFolder(results)) {
        merged.failure = std::move(failure);
    } else {
        merged = mergeDataSets(job.sets, results.path, context.today, progress, {}, check.stamps, verdict);
    }
    if (auto refused = verdict()) {
        outcome.failure = std::move(refused);
        return outcome;
    }
    if (!job.into) sayWhyInDocuments(results, notice);
    static_cast<MergeOutcome&>(outcome) = std::move(merged);
    outcome.sources.findings = check.counts;
    return outcome;
}

namespace {

// What a handover refuses before it reads the data sets; reads the earlier key.
std::optional<Failure> refusedUnread(const HandoverJob& job, HandoverSourceCheck& check) {
    if (const auto why = job.into ? placeRefused(*job.into, true) : std::nullopt)
        return Failure{{}, 0,
                       "Der Ordner für die Weitergabe kann nicht angelegt werden. " + *why + "\rOrdner: " +
                           displayPath(*job.into),
                       Failure::Kind::NotStarted};
    if (job.key) {
        ShortageFailures shortage("Der Arbeitsspeicher reicht für die Zuordnung nicht aus.");
        try {
            if (auto failure = readKeyFile(*job.key, check.previous)) return failure;
        } catch (const std::bad_alloc&) {
            return std::move(shortage.memory);
        }
    }
    return job.sets.empty() ? std::nullopt : filesGivenTwice(job.sets);
}

}  // namespace

HandoverSourceCheck checkHandoverSources(const HandoverJob& job) {
    HandoverSourceCheck check;
    if ((check.failure = refusedUnread(job, check))) return check;
    if (!job.sets.empty()) checkSources(job.sets, check);
    return check;
}

namespace {

// What the engine is asked for: the handover into the named folder or the
// results folder, its key always into the results folder.
HandoverRequest handoverRequest(const HandoverJob& job, const HandoverSourceCheck& check, const ResultFolder& results,
                                const RunContext& context, PublishGate mayPublish = {}) {
    HandoverRequest request{job.sets,      results.path, {}, results.path,
                            context.today, job.key ? &check.previous : nullptr, check.stamps, std::move(mayPublish)};
    if (job.into) {
        request.folder = folderOf(*job.into);
        request.exactName = entryName(*job.into);
    }
    return request;
}

}  // namespace

HandoverJobOutcome runCheckedHandoverJob(const HandoverJob& job, const HandoverSourceCheck& check,
                                         const RunContext& context, mergeProgress& progress,
                                         const JobNotice& notice) {
    HandoverJobOutcome outcome;
    outcome.sources.findings = check.counts;
    const ResultFolder results = resultFolder(context);
    // No data set is refused by the engine before any folder is made.
    if (!job.sets.empty()) {
        sayWhyInDocuments(results, notice);
        if ((outcome.failure = makeResultFolder(results))) return outcome;
    }
    static_cast<HandoverOutcome&>(outcome) = makeHandover(handoverRequest(job, check, results, context), progress);
    return outcome;
}

namespace {

// The check and then the handover, one after the other.
HandoverJobOutcome checkThenHandOver(const HandoverJob& job, const RunContext& context, mergeProgress& progress,
                                     const JobNotice& notice) {
    HandoverSourceCheck check = checkHandoverSources(job);
    // Only their numbers are told after the handover.
    check.findings.clear();
    check.findings.shrink_to_fit();
    if (check.failure) {
        HandoverJobOutcome outcome;
        outcome.failure = std::move(check.failure);
        return outcome;
    }
    return runCheckedHandoverJob(job, check, context, progress, notice);
}

}  // namespace

HandoverJobOutcome runHandoverJob(const HandoverJob& job, const RunContext& context, mergeProgress& progress,
                                  const JobNotice& notice) {
    // As for a merge: into a results folder not made yet, the check goes
    // first; else it runs beside the handover, which waits for its verdict
    // before the key and the handover appear.
    const ResultFolder results = resultFolder(context);
    std::error_code ec;
    if (job.sets.empty() || !fs::is_directory(results.path, ec)) return checkThenHandOver(job, context, progress, notice);
    HandoverJobOutcome outcome;
    HandoverSourceCheck check;
    if ((outcome.failure = refusedUnread(job, check))) return outcome;
    if ((outcome.failure = stampSources(job.sets, check))) return outcome;
    std::future<void> checking = checkBeside(job.sets, check);
    const CheckVerdict verdict{checking, check};
    HandoverOutcome made;
    made.failure = makeResultFolder(results);
    if (!made.failure) {
        made = makeHandover(handoverRequest(job, check, results, context, verdict), progress);
    }
    if ((outcome.failure = verdict())) return outcome;
    sayWhyInDocuments(results, notice);
    static_cast<HandoverOutcome&>(outcome) = std::move(made);
    outcome.sources.findings = check.counts;
    return outcome;
}

ExportOutcome runExportJob(const ExportJob& job, const RunContext& context, ExportProgress& progress,
                           const JobNotice& notice) {
    if (job.output) {
        // The export writes in a private folder beside the named file, from
        // which the workbook takes that name when whole.
        if (const auto why = placeRefused(*job.output, false))
            return ExportOutcome{{}, Failure{displayPath(*job.output), 0,
                                             "Die Arbeitsmappe kann nicht angelegt werden. " + *why,
                                             Failure::Kind::NotStarted}};
        return buildWorkbook(job.set, folderOf(*job.output), context.today, progress, entryName(*job.output));
    }
    const ResultFolder results = resultFolder(context);
    sayWhyInDocuments(results, notice);
    if (auto failure = makeResultFolder(results)) return ExportOutcome{{}, std::move(failure)};
    return buildWorkbook(job.set, results.path, context.today, progress);
}

}  // namespace nv
