#include "gui/uiSeam.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QTranslator>

#include "base/moMain.h"
#include "gui/windowStyle.h"
#include "host/programContext.h"
#include "platform/stopRequest.h"

namespace nv {
namespace {

// Our messages put a TAB after a line's label and expect the value after it
// to stand under a heading that two TABs put at the start of a line. With TAB
// stops as far apart as the narrowest such label is wide, every label passes
// exactly one stop (none is twice as wide as another), so the values and the
// heading share the second stop whatever the font.
void alignTabColumns(QMessageBox& box, const QString& text) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QTextDocument* document = label ? label->findChild<QTextDocument*>() : nullptr;
    if (!document) return;
    const QFontMetrics metrics(label->font());
    int narrowest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0) continue;
        const int width = metrics.horizontalAdvance(line.left(tab));
        narrowest = narrowest == 0 ? width : std::min(narrowest, width);
    }
    if (narrowest == 0) return;
    QTextOption option = document->defaultTextOption();
    option.setTabStopDistance(std::max(1, narrowest - 1));
    document->setDefaultTextOption(option);
}

class QtUi final : public UiSeam {
public:
    void showMessage(QWidget* parent, Icon icon, const QString& text) override {
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(appTitle()));
        box.setIcon(icon == Icon::Information ? QMessageBox::Information
                    : icon == Icon::Warning   ? QMessageBox::Warning
                                              : QMessageBox::Critical);
        box.setTextFormat(Qt::PlainText);
        // Our messages separate lines with CR alone; Qt breaks lines at LF.
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        box.setText(shown);
        if (shown.contains(QLatin1Char('\t'))) alignTabColumns(box, shown);
        box.setStandardButtons(QMessageBox::Ok);
        // Paths in the text can be marked with the mouse and copied; the
        // keyboard stays with the OK button, so Return and Escape close the box.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        style::keepUnminimised(&box);
        box.exec();
    }

    QString chooseFileToOpen(QWidget* parent, const QString& title, const QStringList& filters,
                             const QString& startFolder) override {
        QFileDialog dialog(parent, title, startFolder);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }

    bool openDocument(const QString& path) override { return openWithDesktop(path); }
};

UiSeam* installed = nullptr;

}  // namespace

bool useGermanQtTexts() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

void quitWhenAskedToStop() {
    QCoreApplication* app = QCoreApplication::instance();
    if (const int fd = stopNotifier(); fd >= 0) {
        // A request that came before the loop ran has left its byte in the
        // pipe: the notifier fires as soon as the loop runs.
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier] {
            notifier->setEnabled(false);
            quitForStopRequest();
        });
        return;
    }
    auto* poll = new QTimer(app);
    QObject::connect(poll, &QTimer::timeout, app, [poll] {
        if (stopSignal() == 0) return;
        poll->stop();
        quitForStopRequest();
    });
    poll->start(200);
}

void quitForStopRequest() { QCoreApplication::exit(stoppedExitStatus()); }

UiSeam& ui() {
    static QtUi real;
    return installed ? *installed : real;
}

void installUi(UiSeam* seam) { installed = seam; }

}  // namespace nv
