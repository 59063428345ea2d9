#include "gui/frmMergeMenue.h"

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <new>
#include <system_error>
#include <type_traits>

#include "base/moMain.h"
#include "dataset/dataSetFiles.h"
#include "base/codec.h"
#include "check/dataCheck.h"
#include "dataset/numberedNames.h"
#include "gui/accessibility.h"
#include "gui/droppedPaths.h"
#include "gui/programContext.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "gui/frmDatmengeAuswaehlen.h"
#include "gui/windowMessage.h"
#include "gui/workerThread.h"
#include "jobs/jobMessage.h"
#include "jobs/resultFolder.h"
#include "jobs/runJob.h"

namespace nv {

namespace {

// The pixels a column of the list has for its text; item views keep a margin
// on either side of it.
int columnTextWidth(const QTreeWidget* list, int column) {
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return list->columnWidth(column) - 2 * margin;
}

// Rows turn bold while they are merged: texts are measured in bold so that
// they fit before and after.
QFontMetrics boldMetrics(const QWidget* list) {
    QFont bold = list->font();
    bold.setBold(true);
    return QFontMetrics(bold);
}

}  // namespace

frmMergeMenü::frmMergeMenü(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMergeMenü"));
    style::setupFixedWindow(this, 9495, 8460, style::darkBlue);
    // The window is taller than its picture: below it, the picture's lowest
    // colour goes on.
    const QPixmap picture(QStringLiteral(":/images/mergeBackground.png"));
    QPixmap background(width(), height());
    background.fill(picture.toImage().pixelColor(picture.width() / 2, picture.height() - 1));
    QPainter(&background).drawPixmap(0, 0, picture);
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(style::darkBlue, background));
    setPalette(pal);
    setWindowTitle(QString::fromStdString(appTitle()));
    setWindowIcon(QIcon(QStringLiteral(":/images/mergeIcon.png")));
    a11y::nameWindow(this, QStringLiteral("Datenmengen zusammenführen"));

    const Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;
    lblHeader_ = style::label(this, "lblHeader", QStringLiteral("Norvakel_mergeTool"), Qt::white,
                              style::sansFont(13.5), Qt::AlignHCenter | Qt::AlignTop);
    style::place(lblHeader_, 240, 240, 7695, 495);
    Label7_ = style::label(this, "Label7", QString(), style::paleBlue, style::monoFont(11.25), topLeft);
    Label7_->setWordWrap(true);
    style::place(Label7_, 240, 840, 7455, 1095);
    lblDMVerzeichnis_ = style::label(this, "lblDMVerzeichnis", QString(), style::lightBlue, style::monoFont(11.25), topLeft);
    style::place(lblDMVerzeichnis_, 1920, 1620, 5535, 255);
    Label1_ = style::label(this, "Label1", QStringLiteral("Datenmengen, die zusammengeführt werden sollen:"), Qt::white,
                           style::monoFont(11.25), topLeft);
    style::place(Label1_, 240, 2280, 6375, 255);

    lvwQuellen_ = new QTreeWidget(this);
    lvwQuellen_->setObjectName(QStringLiteral("lvwQuellen"));
    lvwQuellen_->setColumnCount(2);
    // Not shown; a screen reader reads them as the columns' names.
    lvwQuellen_->setHeaderLabels({QStringLiteral("Datei"), QStringLiteral("Pfad")});
    a11y::describe(lvwQuellen_, QStringLiteral("Datenmengen, die zusammengeführt werden sollen"));
    Label1_->setBuddy(lvwQuellen_);
    lvwQuellen_->setHeaderHidden(true);
    // The path column reaches the list's right edge, and so does a selected row.
    lvwQuellen_->header()->setStretchLastSection(true);
    lvwQuellen_->setRootIsDecorated(false);
    lvwQuellen_->setUniformRowHeights(true);
    lvwQuellen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwQuellen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwQuellen_->setColumnWidth(0, style::twips(1000));
    lvwQuellen_->setColumnWidth(1, style::twips(6200));
    style::place(lvwQuellen_, 240, 2640, 7695, 4455);
    lvwQuellen_->viewport()->setAcceptDrops(true);
    lvwQuellen_->viewport()->installEventFilter(this);
    connect(lvwQuellen_, &QTreeWidget::itemClicked, this, [this] { selectDataSetRows(); });

    cmdDateimengeHinzufügen_ =
        style::button(this, "cmdDateimengeHinzufügen", QStringLiteral("Datenmenge hinzufügen"), style::paleBlue);
    style::place(cmdDateimengeHinzufügen_, 8160, 2640, 1095, 615);
    cmdDatenmengeLöschen_ = style::button(this, "cmdDatenmengeLöschen", QStringLiteral("Datenmenge löschen"), style::paleRed);
    style::place(cmdDatenmengeLöschen_, 8160, 3360, 1095, 615);
    cmdExit_ = style::button(this, "cmdExit", QStringLiteral("Exit"), style::lightRed);
    style::place(cmdExit_, 8160, 6720, 1095, 375);
    lblStatus_ = style::label(this, "lblStatus", QStringLiteral("Bereit"), style::lightBlue, style::sansFont(13.5),
                              Qt::AlignRight | Qt::AlignVCenter);
    style::place(lblStatus_, 240, 7200, 7695, 375);
    cmdOK_ = style::button(this, "cmdOK", QStringLiteral("zusammen- führen"), style::lightBlue);
    style::place(cmdOK_, 8160, 7200, 1095, 615);
    ProgressBar1_ = new QProgressBar(this);
    ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1_->setTextVisible(false);
    style::place(ProgressBar1_, 240, 7560, 7695, 255);
    a11y::describe(ProgressBar1_, QStringLiteral("Fortschritt der Zusammenführung"));
    // Checked, the merge button makes a handover instead: the data sets
    // merged without names and addresses, their ids pseudonyms.
    chkWeitergabe_ = new QCheckBox(QStringLiteral("für die Weitergabe: ohne Namen und Anschriften"), this);
    chkWeitergabe_->setObjectName(QStringLiteral("chkWeitergabe"));
    chkWeitergabe_->setFont(style::monoFont(11.25));
    QPalette white = chkWeitergabe_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    chkWeitergabe_->setPalette(white);
    style::place(chkWeitergabe_, 240, 7920, 7695, 300);
    a11y::describe(chkWeitergabe_, QStringLiteral("Für die Weitergabe: ohne Namen und Anschriften"),
                   QStringLiteral("Der Knopf „zusammen- führen“ legt dann eine Weitergabe an: ohne Namen und "
                                  "Anschriften, die Nummern als Pseudonyme, die Zuordnung im Ordner der Ergebnisse"));
    connect(chkWeitergabe_, &QCheckBox::toggled, this, [this] { showResultFolder(); });
    a11y::setIdle(ProgressBar1_, true);
    a11y::markStatus(lblStatus_);

    a11y::describe(cmdDateimengeHinzufügen_, QStringLiteral("Datenmenge hinzufügen"),
                   QStringLiteral("Wählt die drei Dateien einer Datenmenge für die Liste"));
    a11y::describe(cmdDatenmengeLöschen_, QStringLiteral("Datenmenge löschen"),
                   QStringLiteral("Nimmt die gewählte Datenmenge aus der Liste; ihre Dateien bleiben"));
    a11y::describe(cmdExit_, QStringLiteral("Zurück zum Hauptmenü"), QStringLiteral("Exit"));
    a11y::describe(cmdOK_, QStringLiteral("Zusammenführen"),
                   QStringLiteral("Führt die Datenmengen der Liste zu einer neuen Datenmenge zusammen"));
    // Escape leaves the window as "Exit" does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { leave(); });

    connect(cmdDateimengeHinzufügen_, &QPushButton::clicked, this, [this] { cmdDateimengeHinzufügenClick(); });
    connect(cmdDatenmengeLöschen_, &QPushButton::clicked, this, [this] { cmdDatenmengeLöschenClick(); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdExit_, &QPushButton::clicked, this, [this] { leave(); });
    // The option comes just before the button it changes.
    setTabOrder(cmdExit_, chkWeitergabe_);
    setTabOrder(chkWeitergabe_, cmdOK_);
    style::shareButtonFont(this);
}

bool frmMergeMenü::event(QEvent* e) {
    if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && !working_) {
        setWindowTitle(QString::fromStdString(appTitle()));
        initMergeWindow();
    }
    return QWidget::event(e);
}

void frmMergeMenü::initMergeWindow() {
    if (!listInitialised_) {
        dataSets_.clear();
        listInitialised_ = true;
    }
    rebuildSourceList();
    ProgressBar1_->setRange(0, 1);
    ProgressBar1_->setValue(1);
    a11y::setIdle(ProgressBar1_, true);
    showResultFolder();
}

void frmMergeMenü::showResultFolder() {
    const RunContext context = runContext();
    const ResultFolder results = resultFolder(context);
    const QString name = QString::fromStdString(
        chkWeitergabe_->isChecked()
            ? nextNumberedName(results.path, handoverStem + dateStamp(context.today) + "_")
            : buildOutputFolderName(results.path, context.today));
    const QString lead = QStringLiteral("Zusammenführung zweier oder mehrerer Norvakel-Datenmengen. Die "
                                        "zusammengeführte Datenmenge wird ");
    if (results.besideProgram) {
        Label7_->setText(lead + QStringLiteral("im Programmverzeichnis in folgenden Unterordner geschrieben:"));
        style::place(lblDMVerzeichnis_, 1920, 1620, 5535, 255);
        lblDMVerzeichnis_->setText(name);
        return;
    }
    // Elsewhere the folder label names the whole place, the folder on one
    // line and the new folder's name on the next, across the window's width.
    Label7_->setText(lead + QStringLiteral("in folgenden Ordner geschrieben:"));
    style::place(lblDMVerzeichnis_, 240, 1620, 7455, 510);
    const QFontMetrics metrics = lblDMVerzeichnis_->fontMetrics();
    const int room = lblDMVerzeichnis_->width() - metrics.horizontalAdvance(QDir::separator());
    lblDMVerzeichnis_->setText(fitPathToWidth(toQString(results.path), metrics, room) + QDir::separator() +
                               QLatin1Char('\n') + name);
}

void frmMergeMenü::rebuildSourceList() {
    // A data set's rows, in the list's order.
    static const struct {
        const char* name;
        const char* spoken;
        DataSetFile file;
    } files[3] = {{"betrDat", "BetrDat", &DataSetFiles::betrDat}, {"diagDat", "DiagDat", &DataSetFiles::diagDat},
                  {"kernDat", "KernDat", &DataSetFiles::kernDat}};
    lvwQuellen_->clear();
    const QFontMetrics bold = boldMetrics(lvwQuellen_);
    QStringList labels, spoken, paths;
    for (std::size_t set = 0; set < dataSets_.size(); ++set) {
        for (const auto& file : files) {
            labels << QStringLiteral("%1%2:").arg(QLatin1String(file.name)).arg(set + 1);
            spoken << QStringLiteral("%1 der Datenmenge %2").arg(QLatin1String(file.spoken)).arg(set + 1);
            paths << toQString(dataSets_[set].*file.file);
        }
    }
    // The label column widens when "betrDat1000:" needs it.
    int labelWidth = style::twips(1000);
    const int margins = lvwQuellen_->columnWidth(0) - columnTextWidth(lvwQuellen_, 0);
    for (const QString& label : labels) labelWidth = std::max(labelWidth, bold.horizontalAdvance(label) + margins);
    lvwQuellen_->setColumnWidth(0, labelWidth);

    // Paths fit the column as designed, or the room the list leaves it beside
    // a widened label column and a scroll bar, whichever is less.
    const int margin = lvwQuellen_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvwQuellen_) + 1;
    const int room = lvwQuellen_->maximumViewportSize().width() -
                     lvwQuellen_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvwQuellen_) - labelWidth;
    const int pathWidth = std::min(style::twips(6200), room) - 2 * margin;
    QList<QTreeWidgetItem*> rows;
    for (qsizetype p = 0; p < paths.size(); ++p) {
        auto* row = new QTreeWidgetItem({labels[p], fitPathToWidth(paths[p], bold, pathWidth)});
        row->setToolTip(1, paths[p]);
        row->setData(0, Qt::AccessibleTextRole, spoken[p]);
        row->setData(1, Qt::AccessibleTextRole, spoken[p] + QStringLiteral(": ") + QDir::toNativeSeparators(paths[p]));
        rows.append(row);
        if (p % 3 == 2) {
            // The gap after each data set: a click on it picks the data set,
            // but it is not offered as a row of its own.
            auto* gap = new QTreeWidgetItem({QString(), QString()});
            gap->setFlags(Qt::ItemIsEnabled);
            rows.append(gap);
        }
    }
    lvwQuellen_->addTopLevelItems(rows);
}

void frmMergeMenü::selectDataSetRows() {
    QTreeWidgetItem* current = lvwQuellen_->currentItem();
    if (!current) return;
    const int first = lvwQuellen_->indexOfTopLevelItem(current) / 4 * 4;  // 0-based row of the data set's first row
    for (int r = first; r < first + 3; ++r) lvwQuellen_->topLevelItem(r)->setSelected(true);
    lvwQuellen_->topLevelItem(first + 3)->setSelected(false);
}

void frmMergeMenü::cmdDateimengeHinzufügenClick() {
    hide();
    const auto chosen = frmDatmengeAuswählen::open(this, QStringLiteral("Bitte Datenmenge auswählen"));
    show();
    if (!chosen) return;
    dataSets_.push_back(*chosen);
    rebuildSourceList();
}

bool frmMergeMenü::eventFilter(QObject* watched, QEvent* e) {
    if (watched != lvwQuellen_->viewport()) return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Taken only when at least one dragged item is a folder holding a data
        // set: a drag that would add nothing is refused while it is dragged,
        // not after the drop.
        auto* drag = static_cast<QDragMoveEvent*>(e);
        const QStringList paths = droppedLocalPaths(drag->mimeData());
        if (std::any_of(paths.begin(), paths.end(), isCompleteDataSetFolder))
            drag->acceptProposedAction();
        else drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(e);
        drop->acceptProposedAction();
        addDroppedFolders(droppedLocalPaths(drop->mimeData()));
        return true;
    }
    default: return QWidget::eventFilter(watched, e);
    }
}

bool frmMergeMenü::isCompleteDataSetFolder(const QString& folder) {
    std::error_code ec;
    const DataSetFiles files = dataSetFilesIn(toPath(folder));
    return std::filesystem::is_directory(toPath(folder), ec) && std::filesystem::is_regular_file(files.betrDat, ec) &&
           std::filesystem::is_regular_file(files.diagDat, ec) && std::filesystem::is_regular_file(files.kernDat, ec);
}

void frmMergeMenü::addDroppedFolders(const QStringList& folders) {
    QStringList refused;
    for (const QString& folder : folders) {
        if (!isCompleteDataSetFolder(folder)) {
            refused << folder;
            continue;
        }
        const FolderDataSet found = dataSetFilesIn(toPath(folder));
        // A folder that leaves open which file is meant is not added; its message says why.
        if (found.refusal) {
            ui().showMessage(this, UiSeam::Icon::Warning, QString::fromStdString(found.refusal->message()));
            continue;
        }
        dataSets_.push_back(found);
    }
    rebuildSourceList();
    if (!refused.isEmpty())
        ui().showMessage(this, UiSeam::Icon::Warning,
                         QStringLiteral("Nur Ordner mit den drei Dateien betrDat.txt, diagDat.txt und kernDat.txt "
                                        "lassen sich als Datenmenge hinzufügen. Nicht hinzugefügt:\r") +
                             refused.join(QLatin1Char('\r')));
}

void frmMergeMenü::cmdDatenmengeLöschenClick() {
    // Without a current row there is nothing the user has picked to remove.
    QTreeWidgetItem* current = lvwQuellen_->currentItem();
    if (lvwQuellen_->topLevelItemCount() == 0 || !current) {
        ui().showMessage(this, UiSeam::Icon::Warning,
                         QStringLiteral("Es ist keine Datenmenge zum Löschen ausgewählt.\rNichts wird verändert."));
        return;
    }
    const int set = lvwQuellen_->indexOfTopLevelItem(current) / 4;  // four rows a data set
    dataSets_.erase(dataSets_.begin() + set);
    rebuildSourceList();
}

namespace {

// The findings of a merge's sources as the list shows them, file by file.
QList<FindingRow> findingRows(const MergeSourceCheck& check, const std::vector<DataSetFiles>& sets) {
    QList<FindingRow> rows;
    for (std::size_t i = 0; i < check.findings.size() && i < sets.size(); ++i)
        for (const Finding& f : check.findings[i])
            rows.append({QString::fromStdString(displayPath(fileOf(sets[i], f.file))), f.line,
                         QString::fromStdString(cp1252ToUtf8(f.client)),
                         QString::fromStdString(cp1252ToUtf8(f.episode)), QString::fromStdString(f.text)});
    return rows;
}

// The merge's reports, handed to the window's thread in order; they are few,
// each a step of its own.
class MergeReports final : public mergeProgress {
public:
    explicit MergeReports(frmMergeMenü* window)
        : window_(window), bridge_(window) {}

    void showStatus(const std::string& text) override {
        bridge_.step([w = window_, text] { w->showStatus(text); });
    }
    void startProgress(int n) override {
        bridge_.step([w = window_, n] { w->startProgress(n); });
    }
    void markDataSet(int i) override {
        bridge_.step([w = window_, i] { w->markDataSet(i); });
    }
    void setProgress(int value) override {
        bridge_.step([w = window_, value] { w->setProgress(value); });
    }

private:
    frmMergeMenü* window_;
    ReportBridge bridge_;
};

}  // namespace

void frmMergeMenü::cmdOKClick() {
    const RunContext context = runContext();
    if (chkWeitergabe_->isChecked()) {
        // The key goes into the results folder, as the command line puts it.
        const HandoverJob job{dataSets_, std::nullopt, std::nullopt};
        runCheckedJob(
            "Der Arbeitsspeicher reicht für die Weitergabe nicht aus.", [&] { return checkHandoverSources(job); },
            [&](const HandoverSourceCheck& check, mergeProgress& progress) {
                return runCheckedHandoverJob(job, check, context, progress);
            },
            [](const HandoverJobOutcome& outcome) { return handoverMessage(outcome); });
        return;
    }
    const MergeJob job{dataSets_, std::nullopt};
    runCheckedJob(
        "Der Arbeitsspeicher reicht für die Zusammenführung nicht aus.", [&] { return checkMergeSources(job); },
        [&](const MergeSourceCheck& check, mergeProgress& progress) {
            return runCheckedMergeJob(job, check, context, progress);
        },
        [](const MergeJobOutcome& outcome) { return mergeMessage(outcome); });
}

template <class CheckSources, class Run, class Message>
void frmMergeMenü::runCheckedJob(const char* memoryShortage, CheckSources checkSources, Run run, Message message) {
    using Check = std::invoke_result_t<CheckSources>;
    using Outcome = std::invoke_result_t<Run, const Check&, mergeProgress&>;
    // What memory or threads ran short for comes back as a failure made
    // beforehand, never out of the job's thread or the window's event handler.
    ShortageFailures shortage(memoryShortage);
    Outcome outcome;
    const auto shortOf = [&](Failure& failure) {
        if (!outcome.failure) outcome.failure = std::move(failure);
    };
    // The check and the job run on a thread of their own while the windows
    // stay painted; the list is not built afresh meanwhile.
    const auto onWorker = [&](const auto& work) {
        working_ = true;
        const bool started = runOnWorker(this, [&] {
            try {
                work();
            } catch (const std::bad_alloc&) {
                shortOf(shortage.memory);
            } catch (const std::system_error&) {
                shortOf(shortage.threads);
            }
        });
        working_ = false;
        if (!started) shortOf(shortage.threads);
    };
    // The sources are checked first; what they hold that does not fit is
    // shown before anything is written, and the user may stop there.
    Check check;
    onWorker([&] { check = checkSources(); });
    if (!outcome.failure && check.failure) outcome.failure = std::move(check.failure);
    if (!outcome.failure) {
        bool goOn = true;
        try {
            if (check.findingCount() > 0)
                goOn = ui().confirmFindings(this, QString::fromStdString(sourceFindingsLead(check.counts, dataSets_)),
                                            findingRows(check, dataSets_));
        } catch (const std::bad_alloc&) {
            shortOf(shortage.memory);
        }
        if (!goOn) return;
    }
    if (!outcome.failure) {
        check.findings.clear();
        MergeReports reports(this);
        onWorker([&] { outcome = run(check, reports); });
    }
    a11y::setIdle(ProgressBar1_, true);
    // Asked to end the program, the job has taken its folder away: the
    // program ends without a word, the desktop that asked is going away.
    if (outcome.failure && outcome.failure->kind == Failure::Kind::Interrupted) {
        quitForStopRequest();
        return;
    }
    showJobMessage(this, message(outcome));
    if (!outcome.failure) {
        leave();
        return;
    }
    // A job that stopped part-way has marked the list and taken its folder
    // away again; show the list and the next folder name afresh.
    if (outcome.failure->kind == Failure::Kind::Stopped) initMergeWindow();
}

void frmMergeMenü::leave() {
    listInitialised_ = false;
    // The main menu opens before this window closes, so that the program,
    // which ends when its last visible window closes, goes on.
    if (backToMenu_) backToMenu_();
    close();
}

void frmMergeMenü::showStatus(const std::string& text) { lblStatus_->setText(QString::fromStdString(text)); }

void frmMergeMenü::startProgress(int n) {
    a11y::setIdle(ProgressBar1_, false);
    ProgressBar1_->setRange(0, n);
    ProgressBar1_->setValue(0);
}

void frmMergeMenü::markDataSet(int i) {
    const int first = 4 * (i - 1);
    QTreeWidgetItem* last = nullptr;
    for (int r = first; r < first + 4 && r < lvwQuellen_->topLevelItemCount(); ++r) {
        last = lvwQuellen_->topLevelItem(r);
        for (int column = 0; column < 2; ++column) {
            QFont bold = last->font(column);
            bold.setBold(true);
            last->setFont(column, bold);
        }
        last->setSelected(true);
    }
    if (last) {
        lvwQuellen_->setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
        lvwQuellen_->scrollToItem(last);
    }
}

void frmMergeMenü::setProgress(int value) { ProgressBar1_->setValue(value); }

void frmMergeMenü::fitInto(const QRect& area) {
    const int excess = height() + style::titleBarRoom + style::frameEdgeRoom - area.height();
    // The list keeps room for one data set's four rows.
    const int smallest = 4 * std::max(lvwQuellen_->fontMetrics().height() + 4, 18) + 2 * lvwQuellen_->frameWidth();
    const int shrink = std::min(excess, lvwQuellen_->height() - smallest);
    if (shrink <= 0) return;
    lvwQuellen_->resize(lvwQuellen_->width(), lvwQuellen_->height() - shrink);
    for (QWidget* below : {static_cast<QWidget*>(cmdExit_), static_cast<QWidget*>(lblStatus_),
                           static_cast<QWidget*>(cmdOK_), static_cast<QWidget*>(ProgressBar1_),
                           static_cast<QWidget*>(chkWeitergabe_)})
        below->move(below->x(), below->y() - shrink);
    setFixedSize(width(), height() - shrink);
}

frmMergeMenü* openMergeWindow(std::function<void()> backToMenu) {
    auto* window = new frmMergeMenü;
    window->backToMenu_ = std::move(backToMenu);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->fitInto(style::availableArea());
    style::centreOnScreen(window);
    style::showMapped(window);
    return window;
}

}  // namespace nv
