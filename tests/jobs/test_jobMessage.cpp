// The words and severity for each way a merge or an export can end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/moMain.h"
#include "jobs/jobMessage.h"

namespace fs = std::filesystem;
using Kind = nv::Failure::Kind;
using Severity = nv::JobMessage::Severity;

namespace {

// Only the failure is set. The result paths and both counts keep their defaults, so a text that
// drew on them for a refused merge would not match the table below.
nv::MergeOutcome refused(nv::Failure failure) {
    nv::MergeOutcome outcome;
    outcome.failure = std::move(failure);
    return outcome;
}

}  // namespace

TEST(JobMessage, MergeWordsForEachOutcome) {
    // The outcome carries three file paths and no folder of its own, so the folder in the expected
    // text has to be derived from those paths.
    const fs::path folder = "/p/prog/mergedDB-05032009_1";
    nv::MergeOutcome done;
    done.result = {folder / "betrDat.txt", folder / "diagDat.txt", folder / "kernDat.txt"};
    done.clients = 4;
    done.episodes = 7;
    const struct {
        nv::MergeOutcome outcome;
        Severity severity;
        std::string text;
    } cases[] = {
        {done, Severity::Information,
         "Die Datenbanken sind zusammengeführt.\r\rVerzeichnis:\r" + nv::displayPath(folder) +
             "\r\r\t\tSumme\r#Klienten:\t4\r#Betreuungen:\t7\r\r"
             "Bitte klicken Sie auf <OK>, um zum Hauptmenü zurückzukehren."},
        {refused({{}, 0, {}, Kind::TooFewDataSets}), Severity::Warning,
         "Bitte mindestens zwei Quell-Datenmenge angeben.\rNichts wurde verändert"},
        {refused({"/a/kernDat.txt", 2, "Die Zeile ist leer.", Kind::Stopped}), Severity::Warning,
         "Die Zeile ist leer.\rDatei: /a/kernDat.txt\rZeile: 2\rNichts wurde verändert"},
        {refused({{}, 0, "Kein Ordner.\rOrdner: /p/m", Kind::NotStarted}), Severity::Warning,
         "Kein Ordner.\rOrdner: /p/m\rNichts wurde verändert"},
        {refused({{}, 0, "Abgebrochen.", Kind::Interrupted}), Severity::Warning, "Abgebrochen."},
    };
    for (const auto& c : cases) {
        const nv::JobMessage shown = nv::mergeMessage(c.outcome);
        EXPECT_EQ(shown.severity, c.severity) << c.text;
        EXPECT_EQ(shown.text, c.text);
    }
}

TEST(JobMessage, ExportWordsForEachFailureAndAnUnopenedWorkbook) {
    // Building the table below already calls nv::appTitle(), so this set-up stands before it.
    nv::initSharedState();
    const struct {
        nv::Failure failure;
        std::string text;
    } cases[] = {
        {{"/a/betrDat.txt", 3, "Die Zeile ist leer.", Kind::Stopped},
         "Die Datenmenge konnte nicht übertragen werden.\rDie Zeile ist leer.\rDatei: /a/betrDat.txt\rZeile: 3\r"
         "Nichts wurde verändert"},
        {{"/o/export.xlsx", 0, "Die Arbeitsmappe kann nicht angelegt werden.", Kind::NotStarted},
         nv::appTitle() + " Die Arbeitsmappe kann nicht angelegt werden.\rDatei: /o/export.xlsx\r"
                          "Nichts wurde verändert"},
        {{{}, 0, "Abgebrochen.", Kind::Interrupted}, "Abgebrochen."},
    };
    for (const auto& c : cases) {
        const nv::JobMessage shown = nv::exportFailureMessage(c.failure);
        // The severity is the same for the three kinds, whereas a merge reports these kinds as
        // warnings.
        EXPECT_EQ(shown.severity, Severity::Error) << c.text;
        EXPECT_EQ(shown.text, c.text);
    }
    // Information and not Error: the workbook is saved and only opening it failed, so the text
    // must still give its path.
    const nv::JobMessage notOpened = nv::workbookNotOpenedMessage("/o/export-15122026_1.xlsx");
    EXPECT_EQ(notOpened.severity, Severity::Information);
    EXPECT_EQ(notOpened.text, "Die Arbeitsmappe wurde gespeichert, aber kein Programm hat sie geöffnet.\r"
                              "Sie liegt hier:\r/o/export-15122026_1.xlsx");
}

// After a merge: only data sets with findings are named, by their number in
// the merge and their folder; nothing at all when there is nothing to tell.
TEST(JobMessage, SourceCheckWordsNameTheDataSetsWithFindings) {
    const std::vector<nv::DataSetFiles> sets = {
        {"/d/nord/kernDat.txt", "/d/nord/betrDat.txt", "/d/nord/diagDat.txt"},
        {"/d/mitte/kernDat.txt", "/d/mitte/betrDat.txt", "/d/mitte/diagDat.txt"},
        {"/d/sued/kernDat.txt", "/d/sued/betrDat.txt", "/d/sued/diagDat.txt"}};
    // Counts belong to the data sets by position, and the number shown is that position from 1:
    // 1234 becomes „1.234 Hinweise“ for data set 1, 0 drops the second, and 1 gives the singular
    // for what is still data set 3.
    const auto some = nv::sourceCheckMessage({{1234, 0, 1}, std::nullopt}, sets);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->severity, Severity::Warning);
    EXPECT_EQ(some->text, "Die Prüfung der Quell-Datenmengen hat Hinweise gefunden:\r"
                          "Datenmenge 1: 1.234 Hinweise (/d/nord)\rDatenmenge 3: 1 Hinweis (/d/sued)\r\r"
                          "Die Zusammenführung hat die Daten so übernommen, wie sie sind. Einzeln aufgeführt stehen "
                          "die Hinweise im Blatt „Prüfung“ der Arbeitsmappe, die ein Export der Datenmenge anlegt, "
                          "und in der Ausgabe von „Norvakel_mergeTool check“.");
    EXPECT_FALSE(nv::sourceCheckMessage({{0, 0, 0}, std::nullopt}, sets));

    // A failure takes the place of the counts: the 2 findings already counted for the first data
    // set do not show.
    const auto failed = nv::sourceCheckMessage({{2}, nv::Failure{"/d/mitte/kernDat.txt", 0, "Weg."}}, sets);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "Die Quell-Datenmengen konnten nach der Zusammenführung nicht geprüft werden.\rWeg.\r"
                            "Datei: /d/mitte/kernDat.txt");
    // An interruption yields no message at all, so its reason „Signal“ is not shown.
    EXPECT_FALSE(nv::sourceCheckMessage({{}, nv::Failure{{}, 0, "Signal", Kind::Interrupted}}, sets));
}

TEST(JobMessage, ExportFindingsWordsCountAndNameTheSheet) {
    // The count steers noun, pronoun and verb together: 1 takes „er steht“, 2500 takes „sie
    // stehen“ and a dot for the thousands.
    EXPECT_EQ(nv::exportFindingsMessage(1).text,
              "Die Prüfung der Datenmenge hat 1 Hinweis gefunden; er steht im Blatt „Prüfung“ der Arbeitsmappe.");
    EXPECT_EQ(nv::exportFindingsMessage(2500).text,
              "Die Prüfung der Datenmenge hat 2.500 Hinweise gefunden; sie stehen im Blatt „Prüfung“ der "
              "Arbeitsmappe.");
    // No „Nichts wurde verändert“ follows here, unlike after a stopped merge or export.
    EXPECT_EQ(nv::checkFailureMessage(nv::Failure{"/d/k.txt", 3, "Kaputt."}).text,
              "Die Datenmenge konnte nicht geprüft werden.\rKaputt.\rDatei: /d/k.txt\rZeile: 3");
}
