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

nv::MergeOutcome refused(nv::Failure failure) {
    nv::MergeOutcome outcome;
    outcome.failure = std::move(failure);
    return outcome;
}

}  // namespace

TEST(JobMessage, MergeWordsForEachOutcome) {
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
        EXPECT_EQ(shown.severity, Severity::Error) << c.text;
        EXPECT_EQ(shown.text, c.text);
    }
    const nv::JobMessage notOpened = nv::workbookNotOpenedMessage("/o/export-15122026_1.xlsx");
    EXPECT_EQ(notOpened.severity, Severity::Information);
    EXPECT_EQ(notOpened.text, "Die Arbeitsmappe wurde gespeichert, aber kein Programm hat sie geöffnet.\r"
                              "Sie liegt hier:\r/o/export-15122026_1.xlsx");
}
