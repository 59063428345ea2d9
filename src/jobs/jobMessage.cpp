/*
 * Turns the outcome of a merge, a handover, an export or a check into the text and severity shown
 * to the user. Each function that takes an outcome or failure looks at the failure first, and an
 * interruption is treated apart from the other kinds: its own message stands alone, or no message
 * is given. The texts about findings share helpers for the wording of a count and for the list per
 * data set. Nothing is kept between calls.
 */
#include "jobs/jobMessage.h"

#include "base/moMain.h"
#include "base/text.h"

namespace nv {

JobMessage mergeMessage(const MergeOutcome& outcome) {
    // Starts with a CR because it is always put after a sentence or a failure's text.
    const std::string closing = "\r" + std::string(nothingChanged);
    if (const auto& failure = outcome.failure) {
        // This kind gets a fixed sentence in place of the failure's own message.
        if (failure->kind == Failure::Kind::TooFewDataSets)
            return {JobMessage::Severity::Warning, "Bitte mindestens zwei Quell-Datenmenge angeben." + closing};
        // A request to end the program: its reason says all, that nothing was changed included.
        if (failure->kind == Failure::Kind::Interrupted) return {JobMessage::Severity::Warning, failure->message()};
        return {JobMessage::Severity::Warning, failure->message() + closing};
    }
    // The folder shown is taken from the path of the result's betrDat; the result is used only
    // once a failure is ruled out.
    const std::string folder = folderOfPath(displayPath(outcome.result.betrDat));
    return {JobMessage::Severity::Information,
            "Die Datenbanken sind zusammengeführt.\r\rVerzeichnis:\r" + folder + "\r\r\t\tSumme\r#Klienten:\t" +
                std::to_string(outcome.clients) + "\r#Betreuungen:\t" + std::to_string(outcome.episodes) +
                "\r\rBitte klicken Sie auf <OK>, um zum Hauptmenü zurückzukehren."};
}

// Built like mergeMessage, but without a special text for too few data sets. On success it names
// two places, the folder of the handover and the key file, because the two must be kept apart.
JobMessage handoverMessage(const HandoverOutcome& outcome) {
    if (const auto& failure = outcome.failure) {
        if (failure->kind == Failure::Kind::Interrupted) return {JobMessage::Severity::Warning, failure->message()};
        return {JobMessage::Severity::Warning, failure->message() + "\r" + std::string(nothingChanged)};
    }
    return {JobMessage::Severity::Information,
            "Die Weitergabe ist angelegt, ohne Namen und Anschriften.\r\rVerzeichnis:\r" +
                folderOfPath(displayPath(outcome.result.betrDat)) + "\r\r#Klienten:\t" +
                std::to_string(outcome.clients) + "\r#Betreuungen:\t" + std::to_string(outcome.episodes) +
                "\r\rZuordnung:\r" + displayPath(outcome.keyFile) +
                "\rDie Zuordnung führt zu den Klienten zurück: sie bleibt in der Beratungsstelle und wird nie mit "
                "der Weitergabe verschickt."};
}

// Unlike a refused merge or handover, a failed export is an Error, and so is an interrupted one.
JobMessage exportFailureMessage(const Failure& failure) {
    const std::string reason = failure.message();
    // A request to end the program: its reason says all, that nothing was changed included.
    if (failure.kind == Failure::Kind::Interrupted) return {JobMessage::Severity::Error, reason};
    const std::string closing = "\r" + std::string(nothingChanged);
    // Nothing was read when the workbook file could not even be created.
    const std::string lead = failure.kind == Failure::Kind::NotStarted
                                 ? appTitle() + " "
                                 : std::string("Die Datenmenge konnte nicht übertragen werden.\r");
    // The lead decides the layout: the program's title runs on into the reason on the same line,
    // while the other lead ends with a CR and puts the reason on a line of its own.
    return {JobMessage::Severity::Error, lead + reason + closing};
}

// Only Information, since the workbook itself was saved; the path lets the user open it by hand.
JobMessage workbookNotOpenedMessage(const std::filesystem::path& workbook) {
    return {JobMessage::Severity::Information,
            "Die Arbeitsmappe wurde gespeichert, aber kein Programm hat sie geöffnet.\rSie liegt hier:\r" +
                displayPath(workbook)};
}

// Carries no closing line about unchanged data, unlike the failures of a merge, handover or
// export.
JobMessage checkFailureMessage(const Failure& failure) {
    if (failure.kind == Failure::Kind::Interrupted) return {JobMessage::Severity::Warning, failure.message()};
    return {JobMessage::Severity::Warning, "Die Datenmenge konnte nicht geprüft werden.\r" + failure.message()};
}

namespace {

// Only 1 takes the singular, so 0 gives "0 Hinweise".
std::string hints(std::size_t n) { return groupedNumber(static_cast<long long>(n)) + (n == 1 ? " Hinweis" : " Hinweise"); }

}  // namespace

// Does not test for zero, so the caller decides whether there is anything to report. The verb
// follows the count as the noun does: "er steht" for 1, "sie stehen" otherwise.
JobMessage exportFindingsMessage(std::size_t findings) {
    return {JobMessage::Severity::Warning, "Die Prüfung der Datenmenge hat " + hints(findings) +
                                               " gefunden; " + (findings == 1 ? "er steht" : "sie stehen") +
                                               " im Blatt „Prüfung“ der Arbeitsmappe."};
}

// The data sets with findings and their numbers, one line each.
static std::string findingsPerSet(const std::vector<std::size_t>& counts, const std::vector<DataSetFiles>& sets) {
    std::string text;
    // counts[i] belongs to sets[i]; the loop ends with the shorter list, so counts may stop early
    // when a check broke off. Numbers follow the position in the list, not the lines printed:
    // counts of 0, 3 and 1 give lines for Datenmenge 2 and Datenmenge 3.
    for (std::size_t i = 0; i < counts.size() && i < sets.size(); ++i)
        if (counts[i] > 0)
            text += "Datenmenge " + std::to_string(i + 1) + ": " + hints(counts[i]) + " (" +
                    displayPath(sets[i].kernDat.parent_path()) + ")\r";
    return text;
}

std::string sourceFindingsLead(const std::vector<std::size_t>& counts, const std::vector<DataSetFiles>& sets) {
    std::size_t total = 0;
    // Sums every count, while the lines below name only counts that have a data set, so the total
    // matches them only if counts is no longer than sets.
    for (const std::size_t n : counts) total += n;
    return "Die Datenmengen haben " + hints(total) + ":\r" +
           findingsPerSet(counts, sets) +
           "Noch ist nichts geschrieben. „Trotzdem zusammenführen“ übernimmt die Daten so, wie sie sind; "
           "„Abbrechen“ schreibt nichts.";
}

std::optional<JobMessage> sourceCheckMessage(const SourceFindings& sources, const std::vector<DataSetFiles>& sets) {
    // A failure takes precedence: counts gathered before it are not shown.
    if (const auto& failure = sources.failure) {
        if (failure->kind == Failure::Kind::Interrupted) return std::nullopt;
        return JobMessage{JobMessage::Severity::Warning,
                          "Die Quell-Datenmengen konnten nach der Zusammenführung nicht geprüft werden.\r" +
                              failure->message()};
    }
    const std::string text = findingsPerSet(sources.findings, sets);
    // An empty list means that no data set had findings, as each one that has them adds a line.
    if (text.empty()) return std::nullopt;
    // The list already ends with a CR, so the one that follows it here makes a blank line before
    // the explanation.
    return JobMessage{JobMessage::Severity::Warning,
                      "Die Prüfung der Quell-Datenmengen hat Hinweise gefunden:\r" + text +
                          "\rDie Zusammenführung hat die Daten so übernommen, wie sie sind. Einzeln aufgeführt stehen "
                          "die Hinweise im Blatt „Prüfung“ der Arbeitsmappe, die ein Export der Datenmenge anlegt, und "
                          "in der Ausgabe von „Norvakel_mergeTool check“."};
}

}  // namespace nv
