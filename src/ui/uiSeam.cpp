/*
 * Shows messages, asks for files and opens documents through Qt, behind an interface that can be
 * replaced. Callers reach it through ui(), which returns the object given to installUi, or the Qt
 * one while none is installed.
 */
#include "ui/uiSeam.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "base/moMain.h"

namespace nv {
namespace {

class QtUi final : public UiSeam {
public:
    void showMessage(QWidget* parent, Icon icon, const QString& text) override {
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(appTitle()));
        box.setIcon(icon == Icon::Information ? QMessageBox::Information
                    : icon == Icon::Warning   ? QMessageBox::Warning
                                              : QMessageBox::Critical);
        // Otherwise Qt guesses the format and could render a text that looks like HTML as rich
        // text.
        box.setTextFormat(Qt::PlainText);
        // Our messages separate lines with CR alone; Qt breaks lines at LF.
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setText(shown);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

    QString chooseFileToOpen(QWidget* parent, const QString& title, const QStringList& filters) override {
        QFileDialog dialog(parent, title);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setNameFilters(filters);
        // Cancelling gives an empty string, which callers must check for.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }

    bool openDocument(const QString& path) override {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

// Not owned: an installed object must outlive its use, and installing nullptr brings the Qt one
// back.
UiSeam* installed = nullptr;

}  // namespace

UiSeam& ui() {
    static QtUi real;
    return installed ? *installed : real;
}

void installUi(UiSeam* seam) { installed = seam; }

}  // namespace nv
