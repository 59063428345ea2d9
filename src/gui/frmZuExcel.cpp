#include "gui/frmZuExcel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "base/moMain.h"
#include "gui/accessibility.h"
#include "gui/programContext.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "export/exportDriver.h"
#include "gui/windowMessage.h"
#include "gui/workerThread.h"
#include "jobs/jobMessage.h"
#include "jobs/runJob.h"

namespace nv {

namespace {

const QColor background(0x13, 0x0F, 0x48);
const QColor textColour(0x63, 0x63, 0xCC);
const QColor shapeColour(0x00, 0x00, 0x4A);

const QString fertigCaption = QStringLiteral("Fertig\r(bitte klicken, um zum Hauptmenü zurückzukehren)");

// The line and the filled rectangle under the labels.
class Decoration : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/exportBackground.png")));
        p.setPen(textColour);
        p.drawLine(style::twips(240), style::twips(720), style::twips(4560), style::twips(720));
        p.fillRect(style::twips(600), style::twips(960), style::twips(3975), style::twips(1215), shapeColour);
    }
};

// The export's reports, handed to the window's thread through the bridge;
// the share within a step goes with the status as the bridge's amount.
class ExportReports final : public ExportProgress {
public:
    explicit ExportReports(frmZuExcel* window)
        : window_(window), bridge_(window, [window](const std::optional<std::string>& status,
                                                    std::optional<double> share) {
              if (status) window->showStatus(*status);
              if (share) window->showShare(*share);
          }) {}

    void showProgress(std::string_view status, bool reset) override {
        bridge_.step([w = window_, text = std::string(status), reset] { w->showProgress(text, reset); });
    }
    void showStatus(std::string_view status) override { bridge_.holdStatus(status); }
    void showShare(double share) override { bridge_.holdAmount(share); }
    void showStatusAndShare(std::string_view status, double share) override {
        bridge_.holdStatusAndAmount(status, share);
    }
    void presentWorkbook(const std::filesystem::path& file) override {
        // Opening the workbook, and any message about it, belongs to the window's thread.
        bridge_.stepAndWait([w = window_, &file] { w->presentWorkbook(file); });
    }
    void flush() { bridge_.flush(); }

private:
    frmZuExcel* window_;
    ReportBridge bridge_;
};

}  // namespace

frmZuExcel::frmZuExcel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmZuExcel"));
    style::setupFixedWindow(this, 4830, 2535, background, false);
    setModal(true);
    a11y::nameWindow(this, QStringLiteral("Export in eine Excel-Arbeitsmappe"));

    auto* decoration = new Decoration(this);
    decoration->setGeometry(0, 0, width(), height());

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    style::place(image, 240, 240, 960, 960);

    lblHeader_ = style::label(this, "lblHeader", QStringLiteral("Datenmenge > Excel"), textColour, style::sansFont(13.5),
                              Qt::AlignRight | Qt::AlignVCenter);
    style::place(lblHeader_, 1320, 360, 3255, 375);
    lblText_ = style::label(this, "lblText", QStringLiteral("bei der Arbeit... (bitte warten)"), textColour,
                            style::arialFont(9.75), Qt::AlignCenter);
    style::place(lblText_, 960, 1200, 3255, 255);
    lblStatus_ = style::label(this, "lblStatus", QString(), textColour, style::arialFont(9.75), Qt::AlignCenter);
    style::place(lblStatus_, 960, 1560, 3255, 255);
    a11y::markStatus(lblText_);
    a11y::markStatus(lblStatus_);

    cmdFertig_ = style::button(this, "cmdFertig", fertigCaption, style::lightBlue);
    style::place(cmdFertig_, 840, 1200, 3495, 735);
    cmdFertig_->hide();
    a11y::describe(cmdFertig_, QString(fertigCaption).replace(QLatin1Char('\r'), QLatin1Char(' ')));
    connect(cmdFertig_, &QPushButton::clicked, this, &frmZuExcel::backToMainMenu);

    ProgressBar1_ = new QProgressBar(this);
    ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    // Steps from 0: the first step resets the bar, the last fills it.
    ProgressBar1_->setRange(0, (exportProgressSteps - 1) * barUnitsPerStep);
    ProgressBar1_->setValue(0);
    ProgressBar1_->setTextVisible(false);
    style::place(ProgressBar1_, 600, 2160, 3975, 135);
    a11y::describe(ProgressBar1_, QStringLiteral("Fortschritt des Exports"));
    a11y::setIdle(ProgressBar1_, false);

    // In the strip of the rectangle between the button and the bar, light on
    // the dark rectangle so that it can be read; it can be marked and copied.
    lblDatei_ = style::label(this, "lblDatei", QString(), style::paleCyan, style::arialFont(8.25), Qt::AlignCenter);
    lblDatei_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    style::place(lblDatei_, 840, 1950, 3495, 180);
    lblDatei_->hide();
    a11y::describe(lblDatei_, QStringLiteral("Geschriebene Arbeitsmappe"));

    style::shareButtonFont(this);
    style::centreOnOwner(this, parent);
}

bool frmZuExcel::event(QEvent* e) {
    if (e->type() == QEvent::Show && !started_) {
        started_ = true;
        activate();
        // Run once the window has been shown and painted.
        QTimer::singleShot(0, this, &frmZuExcel::runExport);
    }
    if (e->type() == QEvent::WindowActivate) setWindowTitle(QString::fromStdString(appTitle()));
    return QDialog::event(e);
}

void frmZuExcel::keyPressEvent(QKeyEvent* e) {
    // The window has no close box; Escape does not close it while it works,
    // and once the export is done it does what "Fertig" does.
    if (e->key() == Qt::Key_Escape) {
        if (cmdFertig_->isVisible()) cmdFertig_->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmZuExcel::activate() {
    setWindowTitle(QString::fromStdString(appTitle()));
    lblHeader_->setText(QStringLiteral("Datenmenge > Excel"));
    setStatus(QString());
    lblText_->show();
    lblStatus_->show();
    lblDatei_->hide();
    cmdFertig_->hide();
    cmdFertig_->setText(fertigCaption);
}

// A window shown on a real display is drawn only once the display has exposed
// it; work started before that would leave it black. Waits, at most two
// seconds, until this window and its owner are on the screen and painted.
void frmZuExcel::waitUntilOnScreen() {
    const auto onScreen = [](const QWidget* w) {
        return !w || !w->isVisible() || (w->windowHandle() && w->windowHandle()->isExposed());
    };
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QDeadlineTimer deadline(2000);
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, &wait, [&] {
        if ((onScreen(this) && onScreen(owner)) || deadline.hasExpired()) wait.quit();
    });
    if (!onScreen(this) || !onScreen(owner)) {
        poll.start();
        wait.exec();
    }
    repaint();
    keepOnScreen();
}

// Gives the windows their pending paint and expose events.
void frmZuExcel::keepOnScreen() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void frmZuExcel::runExport() {
    lblText_->setText(QStringLiteral("bei der Arbeit... (bitte warten)"));
    std::optional<InputHeldBack> held(std::in_place);
    waitUntilOnScreen();
    // The export runs on its own thread while this one keeps the windows
    // painted; input stays held back until it is done.
    const ExportJob job{dataSet, std::nullopt};
    const RunContext context = runContext();
    ExportReports reports(this);
    ExportOutcome outcome;
    // Nothing may leave the export's thread: what memory or threads ran short
    // for comes back as a failure made beforehand.
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Arbeitsmappe nicht aus.");
    const bool started = runOnWorker(this, [&] {
        bool ran = false;  // once the export has its outcome, a last report that fails changes nothing
        try {
            outcome = runExportJob(job, context, reports);
            ran = true;
            reports.flush();
        } catch (const std::bad_alloc&) {
            if (!ran) outcome = ExportOutcome{{}, std::move(shortage.memory)};
        } catch (const std::system_error&) {
            if (!ran) outcome = ExportOutcome{{}, std::move(shortage.threads)};
        }
    });
    if (!started) outcome = ExportOutcome{{}, std::move(shortage.threads)};
    held.reset();
    // Asked to end the program, the export has taken its workbook away: the
    // program ends without a word, the desktop that asked is going away.
    if (outcome.failure && outcome.failure->kind == Failure::Kind::Interrupted) {
        quitForStopRequest();
        return;
    }
    if (outcome.failure) {
        showJobMessage(this, exportFailureMessage(*outcome.failure));
        backToMainMenu();
        return;
    }
    // Handed to the desktop only now that the work is over: a message that
    // nothing opened it must take the user's keys and clicks.
    if (!ui().openDocument(workbook_)) showJobMessage(this, workbookNotOpenedMessage(toPath(workbook_)));
    // The button covers the lines of the work, which are over now.
    lblText_->hide();
    lblStatus_->hide();
    a11y::setIdle(ProgressBar1_, true);
    cmdFertig_->show();
    cmdFertig_->setFocus();
    const int room = lblDatei_->width() - 4;
    lblDatei_->setText(fitPathToWidth(workbook_, lblDatei_->fontMetrics(), room));
    lblDatei_->setToolTip(workbook_);
    lblDatei_->show();
    if (outcome.findings > 0) showJobMessage(this, exportFindingsMessage(outcome.findings));
}

void frmZuExcel::showProgress(std::string_view status, bool reset) {
    ++progressStep_;
    if (!status.empty()) setStatus(QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())));
    if (reset) progressStep_ = 0;
    ProgressBar1_->setValue(progressStep_ * barUnitsPerStep);
}

void frmZuExcel::showStatus(std::string_view status) {
    setStatus(QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())));
}

QString statusFitting(const QString& status, const QFontMetrics& metrics, int width) {
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(status)) return status;
    // Shorter words first: "Zeile 41.177 von 130.000" becomes "Z. 41.177/130.000".
    QString shorter = status;
    shorter.replace(QStringLiteral("Zeile "), QStringLiteral("Z. ")).replace(QStringLiteral(" von "), QStringLiteral("/"));
    if (fits(shorter)) return shorter;
    // Then without the leading verb ("speichere", "schreibe"), the sheet and the numbers kept.
    const qsizetype blank = shorter.indexOf(QLatin1Char(' '));
    if (blank > 0 && shorter.indexOf(QLatin1Char(':')) > blank) {
        shorter = shorter.mid(blank + 1);
        if (fits(shorter)) return shorter;
    }
    // Only then shortened at its end, with a visible "…".
    return metrics.elidedText(shorter, Qt::ElideRight, width);
}

void frmZuExcel::setStatus(const QString& status) {
    // The line shows what fits its width; a screen reader gets the whole text.
    const int room = lblStatus_->contentsRect().width() - 2 * lblStatus_->margin() - 2;
    lblStatus_->setText(statusFitting(status, lblStatus_->fontMetrics(), room));
    lblStatus_->setAccessibleDescription(status);
}

void frmZuExcel::showShare(double share) {
    const int within = static_cast<int>(std::clamp(share, 0.0, 1.0) * barUnitsPerStep);
    ProgressBar1_->setValue(std::min(ProgressBar1_->maximum(), progressStep_ * barUnitsPerStep + within));
}

void frmZuExcel::presentWorkbook(const std::filesystem::path& file) {
    // Opened once the run has ended (runExport), outside the work.
    workbook_ = toQString(file);
}

void frmZuExcel::backToMainMenu() {
    if (QWidget* menu = parentWidget()) {
        menu->show();
        menu->activateWindow();
    }
    hide();
    accept();
}

}  // namespace nv
