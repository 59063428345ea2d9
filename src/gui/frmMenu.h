#pragma once
// The main menu: the hub from which the user merges data sets, exports one
// data set to a workbook, or ends the program.

#include <QWidget>

class QLabel;
class QPushButton;

namespace nv {

class frmMenu : public QWidget {
    Q_OBJECT
public:
    explicit frmMenu(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;

private:
    void cmdExitClick();
    void cmdMergeClick();
    void cmdExcelClick();

    QLabel* lblHeader_;
    QLabel* Picture1_;
    QPushButton* cmdMerge_;
    QPushButton* cmdExcel_;
    QPushButton* cmdExit_;
};

// Opens a new main menu without modality; it deletes itself when closed.
frmMenu* openMainMenu();

}  // namespace nv
