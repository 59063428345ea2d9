#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "gui/programContext.h"
#include "gui/frmMergeMenue.h"
#include "gui/windowStyle.h"
#include "records/records.h"
#include "support/dataSets.h"
#include "support/dropping.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"

using nv::frmMergeMenü;
using nv::test::FakeUi;
namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) { return QString::fromStdString(nv::displayPath(p)); }

QWidget* visibleTopLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

QTreeWidget* list(QWidget* window) { return window->findChild<QTreeWidget*>("lvwQuellen"); }
QPushButton* button(QWidget* window, const char* name) { return window->findChild<QPushButton*>(name); }

QStringList column(QWidget* window, int c) {
    QStringList texts;
    for (int r = 0; r < list(window)->topLevelItemCount(); ++r) texts << list(window)->topLevelItem(r)->text(c);
    return texts;
}

QList<int> rowsWhere(QWidget* window, bool (*test)(QTreeWidgetItem*)) {
    QList<int> rows;
    for (int r = 0; r < list(window)->topLevelItemCount(); ++r)
        if (test(list(window)->topLevelItem(r))) rows << r + 1;  // numbered from 1, as the user counts
    return rows;
}
bool isSelected(QTreeWidgetItem* item) { return item->isSelected(); }
bool isBold(QTreeWidgetItem* item) { return item->font(0).bold() && item->font(1).bold(); }

}  // namespace

class TestFrmMergeMenue : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeUi> fake;
    std::unique_ptr<nv::test::TempFolder> dir;
    // Three small data sets, each as its betrDat, diagDat and kernDat path;
    // their client and care records differ in more than their ids, as those
    // of different centres do.
    std::array<QString, 3> setA, setB, setC;

    std::array<QString, 3> writeSet(const fs::path& folder, int clients) {
        std::vector<std::string> kern, betr, diag;
        for (int id = 1; id <= clients; ++id) {
            kern.push_back(nv::test::rec("·" + std::to_string(id) + "·Müller " + std::to_string(clients)));
            betr.push_back(nv::test::rec(std::to_string(id) + "·B1·b" + std::to_string(clients)));
            diag.push_back(nv::test::rec(std::to_string(id) + "·B1·d"));
        }
        using nv::test::lines;
        const auto paths = nv::test::writeSet(folder, lines(kern), lines(betr), lines(diag));
        return {qpath(paths[0]), qpath(paths[1]), qpath(paths[2])};
    }

    QWidget* openFromMenu() {
        QPointer<QWidget> menu = nv::openMainMenu();
        QTest::mouseClick(button(menu, "cmdMerge"), Qt::LeftButton);
        QWidget* window = visibleTopLevel(QStringLiteral("frmMergeMenü"));
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    // Clicks "Datenmenge hinzufügen" and answers the data-set dialog with files,
    // or cancels it with its Exit button or its close box.
    void addDataSet(QWidget* window, std::optional<std::array<QString, 3>> files, bool closeBox = false) {
        bool answered = false;
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("frmDatmengeAuswählen"));
            QVERIFY(!window->isVisible());
            QCOMPARE(dialog->findChild<QLabel*>("lblHeader")->text(), QStringLiteral("Bitte Datenmenge auswählen"));
            if (files) {
                for (int i = 0; i < 3; ++i) {
                    fake->nextFiles.push_back((*files)[i]);
                    QTest::mouseClick(button(dialog, QStringLiteral("cmdDateiauswahl%1").arg(i).toLatin1()),
                                      Qt::LeftButton);
                }
                QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
            } else if (closeBox) {
                dialog->close();
            } else {
                QTest::mouseClick(button(dialog, "cmdExit"), Qt::LeftButton);
            }
            answered = true;
        });
        QTest::mouseClick(button(window, "cmdDateimengeHinzufügen"), Qt::LeftButton);
        QVERIFY(answered);
        QVERIFY(window->isVisible());
    }

    void clickRow(QWidget* window, int row) {
        QTreeWidgetItem* item = list(window)->topLevelItem(row - 1);
        QTest::mouseClick(list(window)->viewport(), Qt::LeftButton, {}, list(window)->visualItemRect(item).center());
    }

    fs::path program() const { return dir->path() / "prog"; }

private slots:
    void initTestCase() {
        nv::initSharedState();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    void init() {
        fake = std::make_unique<FakeUi>();
        dir = std::make_unique<nv::test::TempFolder>();
        fs::create_directory(program());
        nv::fixProgramFolder(program());
        nv::fixToday(std::chrono::year_month_day{std::chrono::year{2009}, std::chrono::March,
                                                                std::chrono::day{5}});
        setA = writeSet(dir->path() / "a", 3);
        setB = writeSet(dir->path() / "b", 2);
        // A path longer than 70 characters, shown shortened in the list.
        setC = writeSet(dir->path() / "beratungsstelle-sued" / "export-maerz-2009" / "vollstaendige-datenmenge", 4);
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->close();
            delete w;
        }
        fake.reset();
        dir.reset();
    }

    void looksAsDesigned() {
        QWidget* window = openFromMenu();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QString::fromStdString(nv::appTitle()));
        QCOMPARE(window->size(), QSize(633, 564));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->findChild<QLabel*>("lblDMVerzeichnis")->text(), QStringLiteral("mergedDB-05032009_1"));
        QCOMPARE(window->findChild<QLabel*>("lblStatus")->text(), QStringLiteral("Bereit"));
        QCOMPARE(button(window, "cmdOK")->text(), QStringLiteral("zusammen- führen"));
        QCOMPARE(button(window, "cmdDatenmengeLöschen")->geometry(), QRect(544, 224, 73, 41));
        QCOMPARE(list(window)->geometry(), QRect(16, 176, 513, 297));
        QCOMPARE(list(window)->columnCount(), 2);
        QVERIFY(list(window)->isHeaderHidden());
        // The path column, and a selected row with it, reaches the list's right edge.
        QCOMPARE(list(window)->columnWidth(0) + list(window)->columnWidth(1), list(window)->viewport()->width());
        QCOMPARE(list(window)->selectionMode(), QAbstractItemView::ExtendedSelection);
        auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(bar->maximum(), 1);
        QCOMPARE(bar->value(), 1);
        QCOMPARE(bar->geometry(), QRect(16, 504, 513, 17));
        // The handover option below the bar, unchecked; Tab reaches it after
        // Exit and goes on to the merge button.
        auto* option = window->findChild<QCheckBox*>("chkWeitergabe");
        QCOMPARE(option->text(), QStringLiteral("für die Weitergabe: ohne Namen und Anschriften"));
        QCOMPARE(option->geometry(), QRect(16, 528, 513, 20));
        QVERIFY(!option->isChecked());
        const auto nextByTab = [](QWidget* w) {
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        QCOMPARE(nextByTab(button(window, "cmdExit")), option);
        QCOMPARE(nextByTab(option), button(window, "cmdOK"));

        if (const QByteArray shots = qgetenv("NV_SCREENSHOT_DIR"); !shots.isEmpty()) {
            addDataSet(window, setA);
            addDataSet(window, setC);
            clickRow(window, 6);
            QVERIFY(window->grab().save(QString::fromLocal8Bit(shots) + "/frmMergeMenue.png"));
        }
    }

    // The menu closes (not hides) and the merge window takes over; Exit, or a
    // finished merge, brings a new menu. Run in the event loop as the program
    // runs, which ends with its last visible window: it must go on throughout.
    void handsOverBetweenMenuAndMergeWindowWithoutEndingTheProgram() {
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        QStringList seen;
        QTimer::singleShot(0, qApp, [&] {
            QPointer<QWidget> menu = nv::openMainMenu();
            QTest::mouseClick(button(menu, "cmdMerge"), Qt::LeftButton);
            QTRY_VERIFY(menu.isNull());
            QPointer<QWidget> window = visibleTopLevel(QStringLiteral("frmMergeMenü"));
            QVERIFY(window);
            addDataSet(window, std::nullopt, true);  // closed with its close box while the window is hidden
            addDataSet(window, setA);
            QTest::mouseClick(button(window, "cmdExit"), Qt::LeftButton);
            QTRY_VERIFY(window.isNull());
            QWidget* newMenu = visibleTopLevel(QStringLiteral("frmMenu"));
            QVERIFY(newMenu);
            seen << newMenu->windowTitle();

            // Opened again, the merge window starts with an empty list.
            QTest::mouseClick(button(newMenu, "cmdMerge"), Qt::LeftButton);
            window = visibleTopLevel(QStringLiteral("frmMergeMenü"));
            QVERIFY(window);
            seen << QString::number(list(window)->topLevelItemCount());
            addDataSet(window, setA);
            addDataSet(window, setB);
            QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
            QTRY_VERIFY(window.isNull());
            QVERIFY(visibleTopLevel(QStringLiteral("frmMenu")));
            seen << QStringLiteral("merged and back");
            QApplication::exit(0);
        });
        QTimer::singleShot(20000, qApp, [] { QApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(seen, QStringList({QString::fromStdString(nv::appTitle()), "0", "merged and back"}));
        QCOMPARE(lastClosed.count(), 0);
        QVERIFY(fs::is_directory(program() / "mergedDB-05032009_1"));
    }

    void listsFourRowsPerDataSetAndRemovesTheClickedOne() {
        QWidget* window = openFromMenu();
        QVERIFY(window);
        addDataSet(window, setA);
        addDataSet(window, setB);
        QCOMPARE(column(window, 0), QStringList({"betrDat1:", "diagDat1:", "kernDat1:", "", "betrDat2:", "diagDat2:",
                                                 "kernDat2:", ""}));
        QCOMPARE(column(window, 1),
                 QStringList({setA[0], setA[1], setA[2], "", setB[0], setB[1], setB[2], ""}));

        addDataSet(window, setC);
        QVERIFY(setC[2].size() > 70);
        // Shortened after the first folder, the folders next to the file kept, the full path as tooltip.
        const QString shown = column(window, 1)[10];
        const QString firstFolder = setC[2].section(QLatin1Char('/'), 0, 1);
        QVERIFY2(shown.startsWith(firstFolder + " ... /") && shown.endsWith("/vollstaendige-datenmenge/kernDat.txt"),
                 qPrintable(shown));
        QCOMPARE(list(window)->topLevelItem(10)->toolTip(1), setC[2]);
        // Labels and paths stay whole when their rows turn bold during a merge.
        QFont bold = list(window)->font();
        bold.setBold(true);
        const int margins = 2 * (list(window)->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        for (int c : {0, 1}) {
            for (const QString& text : column(window, c))
                QVERIFY2(QFontMetrics(bold).horizontalAdvance(text) + margins <= list(window)->columnWidth(c),
                         qPrintable(text));
        }

        // The empty fourth row of data set 2 stands for the whole data set.
        clickRow(window, 8);
        QCOMPARE(rowsWhere(window, isSelected), QList<int>({5, 6, 7}));
        QTest::mouseClick(button(window, "cmdDatenmengeLöschen"), Qt::LeftButton);
        QCOMPARE(column(window, 0), QStringList({"betrDat1:", "diagDat1:", "kernDat1:", "", "betrDat2:", "diagDat2:",
                                                 "kernDat2:", ""}));
        QCOMPARE(column(window, 1)[4].right(20), setC[0].right(20));
        QVERIFY(fake->messages.isEmpty());
    }

    // Folders dropped on the list join it as data sets, after those there;
    // a folder without the three files is named in a warning and left out.
    void droppedFoldersJoinTheListAsDataSets() {
        QWidget* window = openFromMenu();
        QVERIFY(window);
        addDataSet(window, setA);
        const QString folderB = qpath(dir->path() / "b"), folderC = qpath(dir->path() / "beratungsstelle-sued");
        QVERIFY(nv::test::dropPaths(list(window)->viewport(), {folderB, folderC, setA[0]}));
        QCOMPARE(column(window, 1), QStringList({setA[0], setA[1], setA[2], "", setB[0], setB[1], setB[2], ""}));
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages[0].icon, nv::UiSeam::Icon::Warning);
        QCOMPARE(fake->messages[0].text,
                 QStringLiteral("Nur Ordner mit den drei Dateien betrDat.txt, diagDat.txt und kernDat.txt lassen sich "
                                "als Datenmenge hinzufügen. Nicht hinzugefügt:\r") +
                     folderC + QLatin1Char('\r') + setA[0]);

        // A drag that would add nothing is refused while it is dragged: no drop, no warning.
        QVERIFY(!nv::test::dropPaths(list(window)->viewport(), {folderC, setA[0]}));
        QCOMPARE(list(window)->topLevelItemCount(), 8);
        QCOMPARE(fake->messages.size(), 1);
    }

    // On a small screen at a high scale the list gives up height until the
    // window and its title bar fit the screen's free area; the controls below
    // it move up with it and stay whole; on a large screen nothing changes.
    void fitsTheScreenByGivingUpListHeight_data() {
        QTest::addColumn<QSize>("area");  // the screen's free part in Qt's pixels
        QTest::addColumn<int>("listHeight");
        QTest::newRow("150 % of 1366 x 768") << QSize(1366 * 2 / 3, 768 * 2 / 3) << 297 - (564 + 36 - 512);
        QTest::newRow("200 % of 1920 x 1080") << QSize(960, 540) << 297 - (564 + 36 - 540);
        QTest::newRow("200 % of 2560 x 1600") << QSize(1280, 800) << 297;
        QTest::newRow("a screen far too small") << QSize(640, 300) << -1;  // the list keeps a data set's rows
    }
    void fitsTheScreenByGivingUpListHeight() {
        QFETCH(QSize, area);
        QFETCH(int, listHeight);
        frmMergeMenü window;
        const QRect before = button(&window, "cmdOK")->geometry();
        window.fitInto(QRect(QPoint(0, 0), area));
        auto* lvw = list(&window);
        if (listHeight >= 0) {
            QCOMPARE(lvw->height(), listHeight);
            QVERIFY(window.height() + nv::style::titleBarRoom + nv::style::frameEdgeRoom <= area.height());
        } else {
            QVERIFY(lvw->height() >= 4 * lvw->fontMetrics().height());
        }
        const int shrink = 297 - lvw->height();
        QCOMPARE(window.size(), QSize(633, 564 - shrink));
        QCOMPARE(button(&window, "cmdOK")->geometry(), before.translated(0, -shrink));
        // Every control whole inside the window; status and bar still below the list.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(window.rect().contains(child->geometry()), qPrintable(child->objectName()));
        for (const char* below : {"lblStatus", "ProgressBar1", "chkWeitergabe"})
            QVERIFY2(window.findChild<QWidget*>(below)->y() > lvw->geometry().bottom(), below);
    }

    void removingFromAnEmptyListWarnsAndCancellingAddsNothing() {
        QWidget* window = openFromMenu();
        QVERIFY(window);
        addDataSet(window, std::nullopt);
        QCOMPARE(list(window)->topLevelItemCount(), 0);
        QCOMPARE(fake->messages.size(), 1);  // the dialog's own "Nichts wurde verändert"

        addDataSet(window, setA);
        clickRow(window, 2);
        QTest::mouseClick(button(window, "cmdDatenmengeLöschen"), Qt::LeftButton);
        QCOMPARE(list(window)->topLevelItemCount(), 0);
        QTest::mouseClick(button(window, "cmdDatenmengeLöschen"), Qt::LeftButton);
        QCOMPARE(fake->messages.size(), 2);
        QCOMPARE(fake->messages[1].icon, nv::UiSeam::Icon::Warning);
        QCOMPARE(fake->messages[1].text,
                 QStringLiteral("Es ist keine Datenmenge zum Löschen ausgewählt.\rNichts wird verändert."));
    }

    void mergeShowsProgressThenReturnsToTheMenu() {
        QPointer<QWidget> window = openFromMenu();
        QVERIFY(window);
        for (const auto& set : {setA, setB, setC}) addDataSet(window, set);

        // At each step of the bar, note which rows are marked and what the status says.
        auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
        QStringList steps;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (value == 0) return;
            QStringList bold, selected;
            for (int r : rowsWhere(window, isBold)) bold << QString::number(r);
            for (int r : rowsWhere(window, isSelected)) selected << QString::number(r);
            steps << QStringLiteral("%1 of %2: bold %3, selected %4, %5")
                         .arg(value)
                         .arg(bar->maximum())
                         .arg(bold.join(','), selected.join(','), window->findChild<QLabel*>("lblStatus")->text());
        });
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);

        QCOMPARE(steps, QStringList({
                            "1 of 3: bold 1,2,3,4, selected 1,2,3,4, bei der Arbeit...",
                            "2 of 3: bold 1,2,3,4,5,6,7,8, selected 1,2,3,4,5,6,7,8, bei der Arbeit...",
                            "3 of 3: bold 1,2,3,4,5,6,7,8,9,10,11,12, selected 1,2,3,4,5,6,7,8,9,10,11,12, bei der Arbeit...",
                        }));
        // What the check found in the sources, which lack dates and main
        // diagnoses (three findings a client) and whose records are short (told
        // once a file), came before the merge, one by
        // one; after it only the summary.
        QCOMPARE(fake->findingsShown.size(), 1);
        const auto& shown = fake->findingsShown.front();
        QVERIFY2(shown.lead.startsWith("Die Datenmengen haben 36 Hinweise:\rDatenmenge 1: 12 Hinweise (" +
                                       qpath(dir->path() / "a") + ")\rDatenmenge 2: 9 Hinweise ("),
                 qPrintable(shown.lead));
        QVERIFY(shown.lead.endsWith("Noch ist nichts geschrieben. „Trotzdem zusammenführen“ übernimmt die Daten so, "
                                    "wie sie sind; „Abbrechen“ schreibt nichts."));
        QCOMPARE(shown.rows.size(), 36);
        QCOMPARE(shown.rows.front().file, qpath(dir->path() / "a" / "betrDat.txt"));
        QVERIFY(shown.rows.front().line >= 1 && !shown.rows.front().client.isEmpty() && !shown.rows.front().text.isEmpty());
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages.front().icon, nv::UiSeam::Icon::Information);
        const QString folder = qpath(program() / "mergedDB-05032009_1");
        QCOMPARE(fake->messages.front().text,
                 "Die Datenbanken sind zusammengeführt.\r\rVerzeichnis:\r" + folder +
                     "\r\r\t\tSumme\r#Klienten:\t9\r#Betreuungen:\t9\r\r"
                     "Bitte klicken Sie auf <OK>, um zum Hauptmenü zurückzukehren.");
        QTRY_VERIFY(window.isNull());
        QVERIFY(visibleTopLevel(QStringLiteral("frmMenu")));
        QCOMPARE(lastClosed.count(), 0);
        QVERIFY(fs::is_regular_file(program() / "mergedDB-05032009_1" / "kernDat.txt"));
    }

    // Checked, the option makes the merge button run a handover, with the same
    // check and findings first: its folder and its key come into the results
    // folder, without the clients' names, and no merged folder; unchecked the
    // button merges.
    void theOptionMakesAHandoverInsteadOfAMerge_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QStringList>("made");  // the results folder's entries afterwards
        QTest::newRow("checked") << true << QStringList{"weitergabe-05032009_1", "zuordnung-05032009_1.txt"};
        QTest::newRow("unchecked") << false << QStringList{"mergedDB-05032009_1"};
    }
    void theOptionMakesAHandoverInsteadOfAMerge() {
        QFETCH(bool, checked);
        QFETCH(QStringList, made);
        QPointer<QWidget> window = openFromMenu();
        QVERIFY(window);
        auto* option = window->findChild<QCheckBox*>("chkWeitergabe");
        if (checked) {
            QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
            // A handover needs one data set.
            QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
            QCOMPARE(fake->messages.size(), 1);
            QCOMPARE(fake->messages.takeFirst().text,
                     QStringLiteral("Bitte mindestens eine Quell-Datenmenge angeben.\rNichts wurde verändert"));
            QVERIFY(fs::is_empty(program()));
        }
        QCOMPARE(option->isChecked(), checked);
        addDataSet(window, setA);
        addDataSet(window, setB);
        QCOMPARE(window->findChild<QLabel*>("lblDMVerzeichnis")->text(), made.front());
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
        QCOMPARE(fake->findingsShown.size(), 1);
        QStringList entries;
        for (const auto& entry : fs::directory_iterator(program())) entries << QString::fromStdString(entry.path().filename().string());
        entries.sort();
        QCOMPARE(entries, made);
        QCOMPARE(fake->messages.size(), 1);
        const QString summary = fake->messages.front().text;
        if (checked) {
            QVERIFY2(summary.startsWith("Die Weitergabe ist angelegt, ohne Namen und Anschriften.\r\rVerzeichnis:\r" +
                                        qpath(program() / "weitergabe-05032009_1") + "\r\r#Klienten:\t5\r"),
                     qPrintable(summary));
            QVERIFY2(summary.contains("\rZuordnung:\r" + qpath(program() / "zuordnung-05032009_1.txt") + "\r"),
                     qPrintable(summary));
            QVERIFY(fs::file_size(program() / "weitergabe-05032009_1" / "kernDat.txt") > 0);
        } else {
            QVERIFY2(summary.startsWith("Die Datenbanken sind zusammengeführt."), qPrintable(summary));
        }
        QTRY_VERIFY(window.isNull());
        QVERIFY(visibleTopLevel(QStringLiteral("frmMenu")));
    }

    void aRefusedMergeKeepsTheWindow() {
        QWidget* window = openFromMenu();
        QVERIFY(window);
        addDataSet(window, setA);
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
        QCOMPARE(fake->messages.back().icon, nv::UiSeam::Icon::Warning);
        QCOMPARE(fake->messages.back().text,
                 QStringLiteral("Bitte mindestens zwei Quell-Datenmenge angeben.\rNichts wurde verändert"));

        // A kernDat that has gone since it was chosen stops the merge; the window shows the list afresh.
        addDataSet(window, std::array<QString, 3>{setB[0], setB[1], setB[2] + ".fehlt"});
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
        QVERIFY(fake->messages.back().text.endsWith("\rNichts wurde verändert"));
        QVERIFY(window->isVisible());
        QCOMPARE(list(window)->topLevelItemCount(), 8);
        QVERIFY(rowsWhere(window, isBold).isEmpty());
        QCOMPARE(window->findChild<QLabel*>("lblStatus")->text(), QStringLiteral("Bereit"));
        QCOMPARE(window->findChild<QLabel*>("lblDMVerzeichnis")->text(), QStringLiteral("mergedDB-05032009_1"));
        QVERIFY(fs::is_empty(program()));
    }

    // A program folder in which others may rename or remove entries is passed
    // over like one that cannot be written, and so is an installed program's:
    // the folder line names the folder in the documents folder, and the merge
    // goes there.
    void resultsGoToTheDocumentsFolderFromAFolderOfOthers_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("everyone may write") << "geteilt";
        QTest::newRow("installed") << "bin";
    }

    // Stopped at the findings, the merge writes nothing and the window stays;
    // Escape then leaves it as "Exit" does.
    void stoppedAtTheFindingsNothingIsWritten() {
        QPointer<QWidget> window = openFromMenu();
        QVERIFY(window);
        addDataSet(window, setA);
        addDataSet(window, setB);
        fake->goOnDespiteFindings = false;
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
        fake->goOnDespiteFindings = true;
        QCOMPARE(fake->findingsShown.size(), 1);
        QVERIFY(fake->messages.isEmpty());
        QVERIFY(fs::is_empty(program()));
        QVERIFY(window && window->isVisible());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(window.isNull());
        QVERIFY(visibleTopLevel(QStringLiteral("frmMenu")));
    }

    void resultsGoToTheDocumentsFolderFromAFolderOfOthers() {
        QFETCH(QString, folder);
        const fs::path passedOver = dir->path() / folder.toStdString(), home = dir->path() / "home";
        fs::create_directory(passedOver);
        fs::create_directory(home);
        if (folder == QLatin1String("geteilt")) fs::permissions(passedOver, fs::perms::all);
        nv::fixProgramFolder(passedOver);
        const QByteArray realHome = qgetenv("HOME"), realConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", realHome);
            if (realConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
            else qputenv("XDG_CONFIG_HOME", realConfig);
        });
        qputenv("HOME", QByteArray::fromStdString(home.string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").string()));
        const fs::path results = home / "Documents" / "Norvakel_mergeTool";

        QWidget* window = openFromMenu();
        QVERIFY(window);
        const QString line = window->findChild<QLabel*>("lblDMVerzeichnis")->text();
        QVERIFY2(line.endsWith(QStringLiteral("/Norvakel_mergeTool/\nmergedDB-05032009_1")), qPrintable(line));
        QVERIFY(window->findChild<QLabel*>("Label7")->text().endsWith(QStringLiteral("in folgenden Ordner geschrieben:")));
        QVERIFY(!fs::exists(home / "Documents"));  // made only for a result
        addDataSet(window, setA);
        addDataSet(window, setB);
        QTest::mouseClick(button(window, "cmdOK"), Qt::LeftButton);
        const auto& summary = fake->messages.back();
        QCOMPARE(summary.icon, nv::UiSeam::Icon::Information);
        QVERIFY2(summary.text.contains(qpath(results / "mergedDB-05032009_1")), qPrintable(summary.text));
        QVERIFY(fs::is_regular_file(results / "mergedDB-05032009_1" / "kernDat.txt"));
        QVERIFY(fs::is_empty(passedOver));
    }
};

QTEST_MAIN(TestFrmMergeMenue)
#include "test_frmMergeMenue.moc"
