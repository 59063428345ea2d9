#include "gui/exportMessage.h"

#include "base/moMain.h"
#include "base/text.h"

namespace nv {

WindowMessage exportFailureMessage(const Failure& failure) {
    const QString reason = QString::fromStdString(failure.message());
    // A request to end the program: its reason says all, that nothing was changed included.
    if (failure.kind == Failure::Kind::Interrupted) return {UiSeam::Icon::Error, reason};
    const QString closing = QLatin1Char('\r') + QString::fromUtf8(nothingChanged);
    // Nothing was read when the workbook file could not even be created.
    const QString lead = failure.kind == Failure::Kind::NotStarted
                             ? QString::fromStdString(appTitle()) + QLatin1Char(' ')
                             : QStringLiteral("Die Datenmenge konnte nicht übertragen werden.\r");
    return {UiSeam::Icon::Error, lead + reason + closing};
}

WindowMessage workbookNotOpenedMessage(const QString& path) {
    return {UiSeam::Icon::Information,
            QStringLiteral("Die Arbeitsmappe wurde gespeichert, aber kein Programm hat sie geöffnet.\r"
                           "Sie liegt hier:\r") +
                path};
}

}  // namespace nv
