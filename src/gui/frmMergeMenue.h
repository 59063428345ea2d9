#pragma once
// The merge window: the user collects the data sets to merge in the source
// list lvwQuellen (four rows per data set), adds and removes them, and starts
// the merge, whose progress the window shows; with its option checked, the
// merge button makes a handover instead. Leaving it, or finishing a
// merge, brings back the main menu.
//
// The class has no Q_OBJECT: moc cannot handle the umlaut in its name, and the
// window needs no signals of its own.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "dataset/dataSetFiles.h"
#include "merge/mergeEngine.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace nv {

class frmMergeMenü : public QWidget, public mergeProgress {
public:
    explicit frmMergeMenü(QWidget* parent = nullptr);

    // The progress of a running merge.
    void showStatus(const std::string& text) override;
    void startProgress(int n) override;
    void markDataSet(int i) override;
    void setProgress(int value) override;

    // Makes the window fit area (the screen's free part, in Qt's pixels) with
    // room for its title bar: the source list gives up height, down to a few
    // rows, and the controls below it move up.
    void fitInto(const QRect& area);

protected:
    bool event(QEvent* e) override;
    // Folders dropped on the source list join it as data sets.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend frmMergeMenü* openMergeWindow(std::function<void()> backToMenu);

    void initMergeWindow();
    // The folder line: where the next merge, or the next handover, goes.
    void showResultFolder();
    void rebuildSourceList();
    void selectDataSetRows();
    void cmdDateimengeHinzufügenClick();
    void cmdDatenmengeLöschenClick();
    void addDroppedFolders(const QStringList& folders);
    static bool isCompleteDataSetFolder(const QString& folder);
    void cmdOKClick();
    // Checks the sources, shows their findings and runs the job: checkSources()
    // gives a check, run(check, progress) the outcome, message(outcome) its words.
    template <class CheckSources, class Run, class Message>
    void runCheckedJob(const char* memoryShortage, CheckSources checkSources, Run run, Message message);
    void leave();

    // The data sets in the list, in its order.
    std::vector<DataSetFiles> dataSets_;
    bool listInitialised_ = false;
    bool working_ = false;  // while a check or job runs on its thread
    std::function<void()> backToMenu_;

    QLabel* lblHeader_;
    QLabel* Label7_;
    QLabel* lblDMVerzeichnis_;
    QLabel* Label1_;
    QTreeWidget* lvwQuellen_;
    QPushButton* cmdDateimengeHinzufügen_;
    QPushButton* cmdDatenmengeLöschen_;
    QPushButton* cmdExit_;
    QLabel* lblStatus_;
    QPushButton* cmdOK_;
    QProgressBar* ProgressBar1_;
    QCheckBox* chkWeitergabe_;
};

// Opens a new merge window without modality, centred on the screen; it
// deletes itself when closed. Leaving it calls backToMenu before it closes.
frmMergeMenü* openMergeWindow(std::function<void()> backToMenu);

}  // namespace nv
