#include "gui/frmDatmengeAuswaehlen.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <algorithm>

#include "base/moMain.h"
#include "base/pathText.h"
#include "base/text.h"
#include "dataset/dataSetFiles.h"
#include "dataset/recordReader.h"
#include "gui/accessibility.h"
#include "gui/droppedPaths.h"
#include "gui/programContext.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"

namespace nv {

namespace {

struct Row {
    const char* label;  // text of the row's label
    const char* name;   // the file's name as a screen reader says it
    const char* word;   // the file's name in the file dialog's title
    int top;            // twips
    DataSetFile file;   // the file of the data set the row holds
};
const Row rows[3] = {{"BetrDat:", "BetrDat", "betrDat", 1200, &DataSetFiles::betrDat},
                     {"DiagDat:", "DiagDat", "diagDat", 1560, &DataSetFiles::diagDat},
                     {"KernDat:", "KernDat", "kernDat", 1920, &DataSetFiles::kernDat}};

// The refusal of a file picked for a row, as a merge or an export would
// refuse it at its first record: one that shows the file to be no data-set
// file for the row's place (another place's file, a workbook, UTF-8 text).
// A file that cannot be opened is left to the job, which names it the same.
std::optional<Failure> firstRecordRefusal(const std::filesystem::path& path, const Row& row) {
    RecordReader reader(path, row.word);
    std::string_view first;
    if (reader.next(first) || !reader.failure() || reader.failure()->line == 0) return std::nullopt;
    return reader.failure();
}

// The pixels a read-only field has for its text inside its frame and margins.
int textWidth(const QLineEdit* field) {
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const QMargins margins = field->textMargins();
    return field->width() - 2 * frame - margins.left() - margins.right() - 2 * 2 - 1;
}

}  // namespace

frmDatmengeAuswählen::frmDatmengeAuswählen(QWidget* owner, const QString& heading) : QDialog(owner) {
    setObjectName(QStringLiteral("frmDatmengeAuswählen"));
    style::setupFixedWindow(this, 8610, 2490, style::darkBlue);
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(style::darkBlue, QPixmap(QStringLiteral(":/images/datasetBackground.png"))));
    setPalette(pal);
    // Closing this dialog never ends the program, even while its owner is hidden.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAcceptDrops(true);

    setWindowTitle(QString::fromStdString(appTitle()));
    a11y::nameWindow(this, QStringLiteral("Datenmenge auswählen"));
    const QString header = heading.isEmpty() ? QStringLiteral("Bitte Datenmenge auswählen") : heading;
    lblHeader_ = style::label(this, "lblHeader", header, style::paleCyan, style::monoFont(11.25),
                              Qt::AlignLeft | Qt::AlignTop);
    lblHeader_->setWordWrap(true);
    style::place(lblHeader_, 360, 360, 6015, 735);

    for (int i = 0; i < 3; ++i) {
        const std::string index = std::to_string(i);
        QLabel* label = style::label(this, ("Label" + std::to_string(i + 1)).c_str(), QString::fromLatin1(rows[i].label),
                                     Qt::white, style::monoFont(9.75), Qt::AlignLeft | Qt::AlignTop);
        style::place(label, 360, rows[i].top, 1095, 255);

        tbDatei_[i] = new QLineEdit(this);
        tbDatei_[i]->setObjectName(QString::fromStdString("tbDatei" + index));
        tbDatei_[i]->setReadOnly(true);
        tbDatei_[i]->setAlignment(Qt::AlignRight);
        tbDatei_[i]->installEventFilter(this);
        style::place(tbDatei_[i], 1440, rows[i].top, 5000, 285);
        label->setBuddy(tbDatei_[i]);
        const QString name = QLatin1String(rows[i].name);
        a11y::describe(tbDatei_[i], name, QStringLiteral("Noch keine Datei gewählt; die Eingabetaste öffnet die Dateiauswahl"));

        cmdDateiauswahl_[i] = style::button(this, ("cmdDateiauswahl" + index).c_str(), QStringLiteral(".."), style::paleBlue);
        style::place(cmdDateiauswahl_[i], 6600, rows[i].top, 495, 255);
        a11y::describe(cmdDateiauswahl_[i], QStringLiteral("Datei für %1 wählen").arg(name),
                       QStringLiteral("Öffnet die Dateiauswahl für die Datei %1").arg(QLatin1String(rows[i].word)));
        connect(cmdDateiauswahl_[i], &QPushButton::clicked, this, [this, i] { cmdDateiauswahlClick(i); });
    }
    cmdExit_ = style::button(this, "cmdExit", QStringLiteral("Exit"), style::lightRed);
    style::place(cmdExit_, 7440, 1200, 800, 375);
    cmdOK_ = style::button(this, "cmdOK", QStringLiteral("OK"), style::lightBlue);
    style::place(cmdOK_, 7440, 1680, 800, 375);
    a11y::describe(cmdExit_, QStringLiteral("Abbrechen"), QStringLiteral("Exit: schließt die Auswahl, ohne etwas zu übernehmen"));
    a11y::describe(cmdOK_, QStringLiteral("OK"), QStringLiteral("Übernimmt die drei Dateien als Datenmenge"));
    // Escape does what "Exit" does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &frmDatmengeAuswählen::cmdExitClick);
    connect(cmdExit_, &QPushButton::clicked, this, &frmDatmengeAuswählen::cmdExitClick);
    connect(cmdOK_, &QPushButton::clicked, this, &frmDatmengeAuswählen::cmdOKClick);

    // The user works down the rows, each field and its button, and ends on OK.
    setTabOrder(tbDatei_[0], cmdDateiauswahl_[0]);
    setTabOrder(cmdDateiauswahl_[0], tbDatei_[1]);
    setTabOrder(tbDatei_[1], cmdDateiauswahl_[1]);
    setTabOrder(cmdDateiauswahl_[1], tbDatei_[2]);
    setTabOrder(tbDatei_[2], cmdDateiauswahl_[2]);
    setTabOrder(cmdDateiauswahl_[2], cmdOK_);
    setTabOrder(cmdOK_, cmdExit_);
    for (QLineEdit* field : tbDatei_) field->setFocusPolicy(Qt::StrongFocus);
    cmdDateiauswahl_[0]->setFocus();
    style::shareButtonFont(this);
    style::centreOnOwner(this, owner);
}

std::optional<DataSetFiles> frmDatmengeAuswählen::open(QWidget* owner, const QString& heading) {
    std::optional<Paths> paths;
    {
        frmDatmengeAuswählen dialog(owner, heading);
        dialog.exec();
        paths = dialog.chosen();
    }
    if (!paths) return std::nullopt;
    DataSetFiles chosen;
    for (int i = 0; i < 3; ++i) chosen.*rows[i].file = toPath((*paths)[static_cast<std::size_t>(i)]);
    return chosen;
}

void frmDatmengeAuswählen::setRow(int i, const QString& path) {
    chosenPaths_[i] = path;
    // Shown with the system's own separators: the file dialog gives "/" on Windows too.
    const QString shown = QDir::toNativeSeparators(path);
    tbDatei_[i]->setText(fitPathToWidth(shown, tbDatei_[i]->fontMetrics(), textWidth(tbDatei_[i])));
    tbDatei_[i]->setToolTip(shown);  // the whole path, which the field may shorten
    tbDatei_[i]->setAccessibleDescription(path.isEmpty() ? QStringLiteral("Noch keine Datei gewählt") : shown);
}

// A file picked for row i whose folder also holds the other two files of a
// data set under their usual names fills the rows still empty with those.
void frmDatmengeAuswählen::fillSiblingRows(int i) {
    const FolderDataSet siblings = dataSetFilesIn(toPath(chosenPaths_[i]).parent_path());
    // A folder with two spellings of a file leaves the choice to the user.
    if (siblings.refusal) return;
    std::error_code ec;
    for (int other = 0; other < 3; ++other)
        if (other != i && !std::filesystem::is_regular_file(siblings.*rows[other].file, ec)) return;
    for (int other = 0; other < 3; ++other)
        if (other != i && chosenPaths_[other].isEmpty()) setRow(other, toQString(siblings.*rows[other].file));
}

bool frmDatmengeAuswählen::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        for (int i = 0; i < 3; ++i) {
            if (watched != tbDatei_[i]) continue;
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
                cmdDateiauswahlClick(i);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

// The rows a drop of paths would fill: a folder fills the rows whose files
// it holds, a file the row its name stands for; empty texts for the others.
frmDatmengeAuswählen::Paths frmDatmengeAuswählen::rowsFromDrop(const QStringList& dropped) {
    Paths filled;
    for (const QString& item : dropped) {
        const std::filesystem::path path = toPath(item);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            const FolderDataSet files = dataSetFilesIn(path);
            if (files.refusal) continue;  // which of two spellings is meant stays the user's choice
            for (int i = 0; i < 3; ++i)
                if (std::filesystem::is_regular_file(files.*rows[i].file, ec)) filled[i] = toQString(files.*rows[i].file);
        } else if (const auto role = dataSetRole(utf8Of(path.filename()))) {
            for (int i = 0; i < 3; ++i)
                if (rows[i].file == *role) filled[i] = item;
        }
    }
    return filled;
}

void frmDatmengeAuswählen::dragEnterEvent(QDragEnterEvent* e) {
    // Only what would fill a row is taken: anything else is refused while it
    // is dragged, not after it was dropped.
    const Paths filled = rowsFromDrop(droppedLocalPaths(e->mimeData()));
    if (std::any_of(filled.begin(), filled.end(), [](const QString& p) { return !p.isEmpty(); })) e->acceptProposedAction();
    else e->ignore();
}

void frmDatmengeAuswählen::dropEvent(QDropEvent* e) {
    const Paths filled = rowsFromDrop(droppedLocalPaths(e->mimeData()));
    for (int i = 0; i < 3; ++i)
        if (!filled[i].isEmpty()) setRow(i, filled[i]);
    e->acceptProposedAction();
}

void frmDatmengeAuswählen::cmdDateiauswahlClick(int i) {
    const QString path = chooseFile(i);
    setRow(i, path);  // a cancelled choice clears the row
    if (!path.isEmpty()) {
        lastPickedFolder = QFileInfo(path).absolutePath();
        fillSiblingRows(i);
    }
    if (i < 2) cmdDateiauswahl_[i + 1]->setFocus();
    else cmdOK_->setFocus();
}

QString frmDatmengeAuswählen::chooseFile(int i) {
    QString start = lastPickedFolder;
    if (start.isEmpty()) start = toQString(runContext().documentsFolder);
    if (start.isEmpty()) start = QDir::homePath();
    return ui().chooseFileToOpen(this, QStringLiteral("Bitte %1 auswählen").arg(QLatin1String(rows[i].word)),
                                 {QStringLiteral(".txt-Dateien (*.txt)"), QStringLiteral("alle Dateien (*.*)")}, start);
}

void frmDatmengeAuswählen::cmdOKClick() {
    for (int i = 0; i < 3; ++i) {
        if (chosenPaths_[i].isEmpty()) {
            ui().showMessage(this, UiSeam::Icon::Information, QStringLiteral("Bitte alle Felder ausfüllen"));
            tbDatei_[i]->setFocus();  // the first field still empty
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (const auto refused = firstRecordRefusal(toPath(chosenPaths_[i]), rows[i])) {
            ui().showMessage(this, UiSeam::Icon::Warning,
                             QStringLiteral("Die Datei im Feld „%1“ lässt sich so nicht verwenden:\r")
                                     .arg(QLatin1String(rows[i].label)) +
                                 QString::fromUtf8(refused->message()));
            tbDatei_[i]->setFocus();
            return;
        }
    }
    chosen_ = chosenPaths_;
    accept();
}

void frmDatmengeAuswählen::cmdExitClick() {
    ui().showMessage(this, UiSeam::Icon::Information, QString::fromUtf8(nothingChanged));
    reject();
}

}  // namespace nv
