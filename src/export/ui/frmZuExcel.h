#pragma once
// The export window: runs the export of one data set as soon as it is shown,
// reports each step, and leads back to the main menu.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include "export/exportProgress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace nv {

class frmZuExcel : public QDialog, public ExportProgress {
    Q_OBJECT
public:
    explicit frmZuExcel(QWidget* parent = nullptr);

    QString kernDat;
    QString betrDat;
    QString diagDat;

    // ExportProgress
    void showProgress(std::string_view status, bool reset) override;
    void showStatus(std::string_view status) override;
    void presentWorkbook(const std::filesystem::path& file) override;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void activate();
    void runExport();
    void backToMainMenu();

    QLabel* lblHeader_;
    QLabel* lblText_;
    QLabel* lblStatus_;
    QPushButton* cmdFertig_;
    QProgressBar* ProgressBar1_;
    int progressStep_ = 0;
    bool started_ = false;
    QElapsedTimer sinceRepaint_;
};

}  // namespace nv
