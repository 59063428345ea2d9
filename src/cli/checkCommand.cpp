#include "cli/commands.h"

#include "base/codec.h"
#include "base/pathText.h"
#include "check/dataCheck.h"
#include "cli/output.h"
#include "jobs/jobMessage.h"

namespace nv::cli {

namespace {

// The data set as the check's counts name it: its folder, or its three files
// when they lie in different folders.
std::string dataSetName(const DataSetFiles& set) {
    const fs::path folder = set.kernDat.parent_path();
    if (set.betrDat.parent_path() == folder && set.diagDat.parent_path() == folder) return displayPath(folder);
    return displayPath(set.kernDat) + ", " + displayPath(set.betrDat) + ", " + displayPath(set.diagDat);
}

std::string idOrNone(const std::optional<std::int32_t>& id) { return id ? std::to_string(*id) : "–"; }

}  // namespace

// Each data set in turn: its findings, one a line, then its counts. A data
// set that cannot be read ends the check; what was printed before stays. The
// sets are checked side by side, and printed in their order.
int runCheck(const Request& request) {
    // A folder that holds two spellings of a file, or a data set that names
    // one file in two roles, is refused before any data set is checked.
    std::optional<Failure> refusal = request.refusal;
    for (std::size_t i = 0; i < request.sets.size() && !refusal; ++i) refusal = sameFileInTwoRoles(request.sets[i]);
    if (refusal) {
        printLines(stderr, checkFailureMessage(*refusal).text);
        return Refused;
    }
    bool found = false;
    std::optional<int> refused;
    checkDataSets(request.sets, [&](std::size_t i, CheckOutcome&& outcome) {
        if (outcome.failure) {
            printLines(stderr, checkFailureMessage(*outcome.failure).text);
            refused = exitStatusOf(*outcome.failure);
            return false;
        }
        std::string text;
        for (const Finding& f : outcome.findings)
            text += escaped(displayPath(fileOf(outcome.files, f.file))) + '\t' + std::to_string(f.line) + '\t' +
                    escaped(cp1252ToUtf8(f.client)) + '\t' + escaped(cp1252ToUtf8(f.episode)) + '\t' +
                    escaped(f.text) + '\n';
        const DataSetCounts& c = outcome.counts;
        text += "Datenmenge " + std::to_string(i + 1) + ": " + escaped(dataSetName(outcome.files)) +
                "\n#Klienten:\t" + std::to_string(c.clients) + "\n#Betreuungen:\t" + std::to_string(c.episodes) +
                "\n#Diagnosen:\t" + std::to_string(c.diagnoses) + "\nkleinste Klientennummer:\t" +
                idOrNone(c.smallestId) + "\ngrößte Klientennummer:\t" + idOrNone(c.largestId) + "\n#Hinweise:\t" +
                std::to_string(outcome.findings.size()) + "\n";
        put(stdout, text);
        found = found || !outcome.findings.empty();
        return true;
    });
    if (refused) return *refused;
    return found ? Findings : Success;
}

}  // namespace nv::cli
