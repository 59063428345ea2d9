/*
 * Exports one data set: a refusal already in the request ends the run first, then the run context
 * is fetched and the job runs under a progress line.
 */
#include "cli/commands.h"

#include "cli/desktop.h"
#include "cli/output.h"
#include "cli/progressLine.h"
#include "jobs/jobMessage.h"
#include "jobs/runJob.h"

namespace nv::cli {

int runExport(const Request& request) {
    if (request.refusal) {
        printLines(stderr, exportFailureMessage(*request.refusal).text);
        return Refused;
    }
    // front() needs at least one set in the request.
    ExportJob job{request.sets.front(), std::nullopt};
    if (request.place) job.output = absolutePath(*request.place);
    const std::optional<RunContext> context = desktopRunContext();
    // Nothing is printed here, because desktopRunContext has already told why.
    if (!context) return Refused;
    TerminalProgress progress(exportProgressSteps);
    const ExportOutcome outcome = runExportJob(job, *context, progress, printNotice);
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, exportFailureMessage(*outcome.failure).text);
        return exitStatusOf(*outcome.failure);
    }
    const fs::path workbook = absolutePath(outcome.workbookFile);
    printPath(stdout, workbook);
    if (outcome.findings > 0) printLines(stderr, exportFindingsMessage(outcome.findings).text);
    // The workbook exists by now, so failing to open it leaves the status at Success.
    if (request.open && !openWithDesktop(workbook))
        printLines(stderr, workbookNotOpenedMessage(workbook).text);
    return Success;
}

}  // namespace nv::cli
