/*
 * Runs a handover of the request's data sets and prints the result's folder, its counts and the
 * path of the key file. Relative paths are made absolute before the job gets them, and the
 * progress line is cleared before anything else is printed.
 */
#include "cli/commands.h"

#include "cli/desktop.h"
#include "cli/output.h"
#include "cli/progressLine.h"
#include "jobs/jobMessage.h"
#include "jobs/runJob.h"

namespace nv::cli {

int runHandover(const Request& request) {
    if (request.refusal) {
        // handoverMessage takes an outcome, so the refusal is wrapped in an otherwise empty one.
        HandoverOutcome refused;
        refused.failure = request.refusal;
        printLines(stderr, handoverMessage(refused).text);
        return Refused;
    }
    HandoverJob job{request.sets, std::nullopt, std::nullopt};
    if (request.place) job.into = absolutePath(*request.place);
    if (request.key) job.key = absolutePath(*request.key);
    const std::optional<RunContext> context = desktopRunContext();
    if (!context) return Refused;
    TerminalProgress progress(static_cast<int>(request.sets.size()));
    const HandoverJobOutcome outcome = runHandoverJob(job, *context, progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, handoverMessage(outcome).text);
        return exitStatusOf(*outcome.failure);
    }
    printPath(stdout, absolutePath(outcome.result.betrDat.parent_path()));
    printLine(stdout, "#Klienten:\t" + std::to_string(outcome.clients) + "\n#Betreuungen:\t" +
                          std::to_string(outcome.episodes));
    // The label goes out without a line end, so that the path follows it on the same line.
    put(stdout, "Zuordnung:\t");
    printPath(stdout, absolutePath(outcome.keyFile));
    // The reminder goes to standard error, which keeps standard output to the results.
    printLines(stderr, "Die Zuordnung führt zu den Klienten zurück: sie bleibt in der Beratungsstelle und wird nie mit "
                       "der Weitergabe verschickt.");
    if (const auto more = sourceCheckMessage(outcome.sources, request.sets)) printLines(stderr, more->text);
    return Success;
}

}  // namespace nv::cli
