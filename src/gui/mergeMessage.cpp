/*
 * Words the end of a merge: a failure, tested first, becomes a warning, and only a success reads
 * the result's path and the two counts.
 */
#include "gui/mergeMessage.h"

#include "base/failure.h"
#include "base/text.h"

namespace nv {

WindowMessage mergeMessage(const MergeOutcome& outcome) {
    const QString closing = QLatin1Char('\r') + QString::fromUtf8(nothingChanged);
    if (const auto& failure = outcome.failure) {
        if (failure->kind == Failure::Kind::TooFewDataSets)
            return {UiSeam::Icon::Warning, QStringLiteral("Bitte mindestens zwei Quell-Datenmenge angeben.") + closing};
        // A request to end the program: its reason says all, that nothing was changed included.
        if (failure->kind == Failure::Kind::Interrupted)
            return {UiSeam::Icon::Warning, QString::fromStdString(failure->message())};
        return {UiSeam::Icon::Warning, QString::fromStdString(failure->message()) + closing};
    }
    // displayPath keeps the text readable even when a folder name is not valid UTF-8.
    const std::string folder = folderOfPath(displayPath(outcome.result.betrDat));
    // arg binds to the second literal alone, so a folder name containing %1 stays untouched. The
    // heading's two tabs and each label's one meet at the second tab stop.
    return {UiSeam::Icon::Information,
            QStringLiteral("Die Datenbanken sind zusammengeführt.\r\rVerzeichnis:\r") + QString::fromStdString(folder) +
                QStringLiteral("\r\r\t\tSumme\r#Klienten:\t%1\r#Betreuungen:\t%2\r\r"
                               "Bitte klicken Sie auf <OK>, um zum Hauptmenü zurückzukehren.")
                    .arg(outcome.clients)
                    .arg(outcome.episodes)};
}

}  // namespace nv
