#pragma once
// The export window: runs the export of one data set as soon as it is shown
// on the screen, reports each step, names the workbook it wrote, and leads
// back to the main menu.

#include <QDialog>
#include <QString>

#include "dataset/dataSetFiles.h"
#include "export/exportProgress.h"

class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nv {

class frmZuExcel : public QDialog, public ExportProgress {
    Q_OBJECT
public:
    explicit frmZuExcel(QWidget* parent = nullptr);

    // The data set to export.
    DataSetFiles dataSet;

    // ExportProgress
    void showProgress(std::string_view status, bool reset) override;
    void showStatus(std::string_view status) override;
    void showShare(double share) override;
    void presentWorkbook(const std::filesystem::path& file) override;

    // Bar units per progress step: the bar moves within a step as its share grows.
    static constexpr int barUnitsPerStep = 100;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void activate();
    void runExport();
    void waitUntilOnScreen();
    void keepOnScreen();
    void backToMainMenu();
    void setStatus(const QString& status);

    QLabel* lblHeader_;
    QLabel* lblText_;
    QLabel* lblStatus_;
    QPushButton* cmdFertig_;
    QProgressBar* ProgressBar1_;
    QLabel* lblDatei_;  // the written workbook, shown once the export is done
    int progressStep_ = 0;
    bool started_ = false;
    QString workbook_;
};

// A status line that fits width: the status itself, else shorter words for
// the same ("Z." for "Zeile", "/" for "von"), else without its leading verb,
// else shortened at its end with "…"; never cut at either end.
QString statusFitting(const QString& status, const QFontMetrics& metrics, int width);

}  // namespace nv
