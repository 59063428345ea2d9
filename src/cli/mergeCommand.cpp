/*
 * Merges the request's data sets into a new one and prints its folder and counts. Results go to
 * standard output, failures and remarks on the sources to standard error, so a script can read the
 * first alone.
 */
#include "cli/commands.h"

#include "cli/desktop.h"
#include "cli/output.h"
#include "cli/progressLine.h"
#include "jobs/jobMessage.h"
#include "jobs/runJob.h"

namespace nv::cli {

int runMerge(const Request& request) {
    if (request.refusal) {
        MergeOutcome refused;
        refused.failure = request.refusal;
        printLines(stderr, mergeMessage(refused).text);
        return Refused;
    }
    MergeJob job{request.sets, std::nullopt};
    if (request.place) job.into = absolutePath(*request.place);
    const std::optional<RunContext> context = desktopRunContext();
    if (!context) return Refused;
    // The progress has one step per data set: three sets give three.
    TerminalProgress progress(static_cast<int>(request.sets.size()));
    const MergeJobOutcome outcome = runMergeJob(job, *context, progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, mergeMessage(outcome).text);
        return exitStatusOf(*outcome.failure);
    }
    // The new folder is taken from the path of its betrDat file.
    printPath(stdout, absolutePath(outcome.result.betrDat.parent_path()));
    printLine(stdout, "#Klienten:\t" + std::to_string(outcome.clients) + "\n#Betreuungen:\t" +
                          std::to_string(outcome.episodes));
    // A remark on the sources does not change the exit status.
    if (const auto more = sourceCheckMessage(outcome.sources, request.sets)) printLines(stderr, more->text);
    return Success;
}

}  // namespace nv::cli
