/*
 * Shows findings in a modal table and returns whether the user chose to go on. runFindingsDialog
 * builds the window on the stack and hands the rows to a FindingsModel, which supplies texts,
 * tooltips and alignment to a FindingsView. The view adds copying of whole rows, and a delegate
 * changes how the last column is shortened. The two buttons end the dialog's event loop, and its
 * result becomes the return value.
 */
#include "gui/findingsDialog.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "base/moMain.h"
#include "gui/accessibility.h"

namespace nv {

namespace {

// The order is fixed by position elsewhere: cell() maps the same numbers to fields, data() aligns
// column 1, and the dialog gives column 4 its own delegate and columns 0 to 3 their widths. A new
// or moved column has to be changed in all of these.
const QStringList columns = {QStringLiteral("Datei"), QStringLiteral("Zeile"), QStringLiteral("Klient"),
                             QStringLiteral("Betreuung"), QStringLiteral("Hinweis")};

// Keeps its own list of rows, which does not change after construction, so it needs no change
// signals.
class FindingsModel final : public QAbstractTableModel {
public:
    explicit FindingsModel(const QList<FindingRow>& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}
    // A valid parent is a cell, and cells of a table have no children, hence 0 rows and columns
    // below them.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(columns.size()); }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return columns.value(section);
        return QAbstractTableModel::headerData(section, o, role);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const FindingRow& row = rows_[index.row()];
        // The tooltip repeats the full text, since the view may show it shortened.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return cell(row, index.column());
        if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    static QString cell(const FindingRow& row, int column) {
        switch (column) {
        case 0: return row.file;
        case 1: return QString::number(row.line);
        case 2: return row.client;
        case 3: return row.episode;
        default: return row.text;
        }
    }

private:
    QList<FindingRow> rows_;
};

// A finding's text is cut at its end, where a path is cut at its start: the
// beginning says what is wrong (the whole text is the cell's tooltip).
class CutAtTheEnd final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class has just copied the view's setting, ElideLeft, into the option. Setting
        // it before that call would have no effect.
        option->textElideMode = Qt::ElideRight;
    }
};

// Ctrl+C copies the selected rows, cells separated by tabs, as a sheet takes them.
class FindingsView final : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Copy)) {
            QList<int> picked;
            for (const QModelIndex& i : selectionModel()->selectedRows()) picked << i.row();
            // The selection model does not promise rows in table order: picking row 5 and then row
            // 2 may yield 5, 2. Sorting copies them as 2, 5, as they stand on the screen.
            std::sort(picked.begin(), picked.end());
            QStringList lines;
            for (const int r : picked) {
                QStringList cells;
                // data() without a role reads the display text from the model, so cells shortened
                // on the screen are copied in full.
                for (int c = 0; c < model()->columnCount(); ++c) cells << model()->index(r, c).data().toString();
                lines << cells.join(QLatin1Char('\t'));
            }
            // With no row selected the clipboard keeps what it held. Otherwise each line, the last
            // one too, ends with a line feed.
            if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
            // Passing the key on would let Qt's own copy handling replace the rows with the
            // current cell's text.
            return;
        }
        QTableView::keyPressEvent(e);
    }
};

}  // namespace

bool runFindingsDialog(QWidget* parent, const QString& lead, const QList<FindingRow>& rows) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmHinweise"));
    dialog.setWindowTitle(QString::fromStdString(appTitle()));
    // Closing this dialog must not end the program, even if no other window is visible.
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    a11y::nameWindow(&dialog, QStringLiteral("Hinweise vor der Zusammenführung"));

    // Messages here separate lines with "\r", while the label breaks them at "\n". The replacement
    // works in place, so it is done on a copy of lead.
    auto* text = new QLabel(QString(lead).replace(QLatin1Char('\r'), QLatin1Char('\n')), &dialog);
    text->setObjectName(QStringLiteral("lblHinweise"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* list = new FindingsView(&dialog);
    list->setObjectName(QStringLiteral("lvwHinweise"));
    // A view does not take ownership of its model or delegates. Making the list their parent
    // destroys them along with it.
    list->setModel(new FindingsModel(rows, list));
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTextElideMode(Qt::ElideLeft);  // a path keeps its file name
    list->setItemDelegateForColumn(4, new CutAtTheEnd(list));
    // Although hidden, the vertical header still sets the row height: one line of text plus 8
    // pixels.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 8);
    list->verticalHeader()->hide();
    // The text column gets what the others leave: they take 220 + 60 + 70 + 80 = 430 pixels of the
    // dialog's initial 760, so it starts with somewhat under 330.
    list->horizontalHeader()->setStretchLastSection(true);
    list->setWordWrap(false);
    list->setColumnWidth(0, 220);
    list->setColumnWidth(1, 60);
    list->setColumnWidth(2, 70);
    list->setColumnWidth(3, 80);
    a11y::describe(list, QStringLiteral("Hinweise der Datenmengen"),
                   QStringLiteral("Zeilen lassen sich auswählen und mit Strg+C kopieren"));
    // Ties the lead to the list, so that a screen reader can tell it as the list's label.
    text->setBuddy(list);

    auto* goOn = new QPushButton(QStringLiteral("Trotzdem zusammenführen"), &dialog);
    goOn->setObjectName(QStringLiteral("cmdTrotzdem"));
    a11y::describe(goOn, goOn->text(), QStringLiteral("Führt die Datenmengen mit ihren Hinweisen zusammen"));
    auto* stop = new QPushButton(QStringLiteral("Abbrechen"), &dialog);
    stop->setObjectName(QStringLiteral("cmdAbbrechen"));
    a11y::describe(stop, stop->text(), QStringLiteral("Nichts wird geschrieben"));
    // A careless Return stops rather than writes.
    goOn->setAutoDefault(false);
    stop->setDefault(true);
    QObject::connect(goOn, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(stop, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(goOn);
    buttons->addWidget(stop);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    dialog.resize(760, 420);
    // Starting on a selected row with the focus in the list lets Ctrl+C and the arrow keys work at
    // once. An empty list has no row to select.
    if (!rows.isEmpty()) list->selectRow(0);
    list->setFocus();
    // Escape and the window's close button also end in reject, so they return false just as
    // "Abbrechen" does.
    return dialog.exec() == QDialog::Accepted;
}

bool UiSeam::confirmFindings(QWidget* parent, const QString& lead, const QList<FindingRow>& rows) {
    return runFindingsDialog(parent, lead, rows);
}

}  // namespace nv
