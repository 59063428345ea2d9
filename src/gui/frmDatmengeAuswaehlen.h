#pragma once
// The data-set dialog: the user picks the three files of one data set
// (betrDat, diagDat, kernDat) one at a time and confirms them with OK.
//
// The caller opens the dialog modally with its heading (or none, for the
// default heading); open() returns the chosen data set, or nothing when the
// user cancelled. Each opening builds the dialog afresh, with three empty rows.
//
// The class has no Q_OBJECT: moc cannot handle the umlaut in its name, and the
// dialog needs no signals of its own.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "dataset/dataSetFiles.h"

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nv {

class frmDatmengeAuswählen : public QDialog {
public:
    using Paths = std::array<QString, 3>;  // betrDat, diagDat, kernDat

    // The folder of the file picked last in a file dialog during this run, in
    // either window; the next file dialog starts there. Empty until the first
    // pick: the dialog then starts in the user's documents folder.
    static inline QString lastPickedFolder;

    // Shows heading, or the default heading when it is empty, and starts with
    // three empty rows.
    explicit frmDatmengeAuswählen(QWidget* owner = nullptr, const QString& heading = {});

    // The three paths confirmed with OK, in the order betrDat, diagDat,
    // kernDat; nothing before, and after Exit or closing.
    const std::optional<Paths>& chosen() const { return chosen_; }

    // Builds the dialog, runs it modally over owner and returns the data set
    // confirmed with OK.
    static std::optional<DataSetFiles> open(QWidget* owner, const QString& heading = {});

protected:
    // A folder dropped on the dialog, or files of a data set, fill the rows
    // whose files they hold, recognised by file name.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Return or Enter in a path field opens that row's file dialog.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static Paths rowsFromDrop(const QStringList& dropped);
    void setRow(int i, const QString& path);
    void fillSiblingRows(int i);
    void cmdDateiauswahlClick(int i);
    QString chooseFile(int i);
    void cmdOKClick();
    void cmdExitClick();

    Paths chosenPaths_;
    std::optional<Paths> chosen_;
    QLabel* lblHeader_;
    std::array<QLineEdit*, 3> tbDatei_{};
    std::array<QPushButton*, 3> cmdDateiauswahl_{};
    QPushButton* cmdExit_;
    QPushButton* cmdOK_;
};

}  // namespace nv
