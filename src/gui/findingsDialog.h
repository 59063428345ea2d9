#pragma once
// The findings of a merge's sources, shown before the merge writes anything:
// a lead, the list of findings (Datei, Zeile, Klient, Betreuung, Hinweis),
// whose rows can be selected and copied with Ctrl+C, and the choice to go on
// or to stop.

#include <QList>
#include <QString>

#include "gui/uiSeam.h"

class QWidget;

namespace nv {

// Runs the dialog modally over parent; true when the user goes on.
bool runFindingsDialog(QWidget* parent, const QString& lead, const QList<FindingRow>& rows);

}  // namespace nv
