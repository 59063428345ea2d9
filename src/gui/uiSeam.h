#pragma once
// The seam between the program and the desktop: message boxes, the file-open
// dialog and opening a finished document. The windows call ui(); tests install
// a fake that records messages and answers file choices from a script.

#include <QList>
#include <QString>
#include <QStringList>

#include "host/desktopOpen.h"

class QWidget;

namespace nv {

// One finding of the check of a merge's sources, as the list shows it.
struct FindingRow {
    QString file;  // the file's path
    qulonglong line = 0;
    QString client, episode, text;
};

class UiSeam {
public:
    enum class Icon { Information, Warning, Error };

    virtual ~UiSeam() = default;

    // A message box with one OK button and appTitle as its title; blocks until
    // closed by OK, Return or Escape. Lines of text are separated by CR; the
    // text can be selected and copied, for it may name a file or folder.
    virtual void showMessage(QWidget* parent, Icon icon, const QString& text) = 0;

    // The system's file-open dialog: only an existing file may be chosen.
    // filters are given as "description (pattern)"; the dialog starts in
    // startFolder. Returns the full path, or the empty text when the user
    // cancels or the dialog fails.
    virtual QString chooseFileToOpen(QWidget* parent, const QString& title, const QStringList& filters,
                                     const QString& startFolder) = 0;

    // Opens a document with the desktop's default program; false when nothing opened it.
    virtual bool openDocument(const QString& path) = 0;

    // Before a merge: the findings of its sources under lead, in a list whose
    // rows can be selected and copied. True when the user goes on ("Trotzdem
    // zusammenführen"), false when they stop ("Abbrechen", Escape, closing).
    virtual bool confirmFindings(QWidget* parent, const QString& lead, const QList<FindingRow>& rows);
};

// Loads Qt's own German texts (file dialog, standard buttons) where they are
// installed; false when they are not.
bool useGermanQtTexts();

// Makes the event loop notice a request to end the program (SIGTERM from a
// desktop logging out, SIGINT, SIGHUP; see platform/stopRequest.h) while it
// waits: through the handlers' pipe, or where there is none by looking a few
// times a second. The program then quits with 128 + the signal's number and
// shows nothing, for the desktop that asks is going away. A merge or export
// that runs meanwhile stops at its next block, and its window calls
// quitForStopRequest() itself. The handlers must be installed before.
void quitWhenAskedToStop();

// Ends every event loop, modal ones included, so that the program ends with
// the exit status of a request to end it; message boxes opened afterwards
// return at once.
void quitForStopRequest();

// The seam in use: the real one unless a test installed another.
UiSeam& ui();

// Installs seam for all later calls; nullptr restores the real one.
void installUi(UiSeam* seam);

}  // namespace nv
