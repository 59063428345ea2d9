/*
 * Runs the Excel export through its real windows, from the menu button over the data-set dialog to
 * the finished export window, and checks the workbook, the messages and the opened documents. The
 * click that starts an export returns only when its modal windows are gone, so timers that poll
 * for these windows have to be set up before it. What they observe is gathered in a Seen record,
 * which the tests compare afterwards. A Python script reads the workbook back, so the check does
 * not rest on the exporting code. Each test gets a new fake user interface, temporary folder and
 * generated data set, with the program folder and the date fixed so that file names are
 * predictable.
 */
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "host/programContext.h"
#include "gui/frmZuExcel.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"
#include "dataSetGenerator.h"

using nv::test::FakeUi;
namespace fs = std::filesystem;

namespace {

QPushButton* button(QWidget* window, const char* name) { return window->findChild<QPushButton*>(name); }

// Calls act with the modal window of that name as soon as it is the active one,
// unless owner is gone by then.
void whenModal(QObject* owner, const QString& name, std::function<void(QWidget*)> act) {
    // As a child of owner the timer dies with it, which ends the polling even if the window never
    // came up.
    auto* poll = new QTimer(owner);
    poll->setInterval(5);
    // The captures are copies because whenModal has long returned when the timer first fires.
    QObject::connect(poll, &QTimer::timeout, [poll, name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // Another modal window may be in front for a while; the timer then simply tries again 5 ms
        // later.
        if (!modal || modal->objectName() != name) return;
        // Stopped before act runs: act may click something that starts a nested event loop, in
        // which a running timer would call act a second time. deleteLater, not delete, because
        // this code is still running inside the timer's own signal and act belongs to that
        // connection.
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

// What openpyxl reads from a workbook: "Sheet!A1" -> value, plus the sheet order and the active sheet.
struct ReadBack {
    QStringList sheets;
    QString active;
    QMap<QString, QString> cells;
    QStringList boldCells;
};

// Parses the script's tab-separated lines, told apart by their first field: "sheets" with the
// names in order, "active" with one name, and "cell" with sheet, address, a field not used here,
// value and a bold flag of "1". If the script does not run, the output is empty and so is the
// result, which makes the callers' comparisons fail.
ReadBack readWorkbook(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromLocal8Bit(qgetenv("NV_SOURCE_DIR")) + QStringLiteral("/tests/support/readXlsx.py"), path});
    python.waitForFinished(60000);
    ReadBack result;
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // value(n) gives an empty string past the end, so short lines and the empty piece after
        // the last line break match no branch and do no harm.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.value(0) == QLatin1String("sheets")) result.sheets = f.mid(1);
        else if (f.value(0) == QLatin1String("active")) result.active = f.value(1);
        else if (f.value(0) == QLatin1String("cell")) {
            const QString key = f.value(1) + QLatin1Char('!') + f.value(2);
            result.cells[key] = f.value(4);
            if (f.value(5) == QLatin1String("1")) result.boldCells << key;
        }
    }
    return result;
}

}  // namespace

class TestFrmZuExcel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeUi> fake;
    // Holds the program folder "prog" and the generated data set "set"; resetting it comes last in
    // cleanup.
    std::unique_ptr<nv::test::TempFolder> dir;
    // The index is also the number in the dialog's button names: files[1] is chosen with
    // cmdDateiauswahl1.
    std::array<QString, 3> files;  // betrDat, diagDat, kernDat

    fs::path program() const { return dir->path() / "prog"; }

    // Sorted because a directory iterator promises no order. The folder must exist, or the
    // iterator throws; the failure test therefore asks only in the case that keeps the folder.
    QStringList workbooksInProgram() const {
        QStringList names;
        for (const auto& entry : fs::directory_iterator(program()))
            names << QString::fromStdString(entry.path().filename().string());
        names.sort();
        return names;
    }

    // What one export showed, copied while its windows still existed. The defaults mean "not
    // seen": a bar of -1 cannot be mistaken for a bar standing at 0.
    struct Seen {
        bool exportWindowShown = false;
        QString status;
        int bar = -1;
        bool fertigVisible = false;
        bool fertigFocused = false;
        QString dialogHeading;
        QString fileShown;  // lblDatei's text and tooltip
        QString fileTip;
        bool leftByEscape = false;
    };

    enum class Finish { click, keypadEnter, escape };

    // Clicks "Daten in Excel abbilden", answers the dialog with files (or
    // cancels it) and leaves the finished export window as finish says.
    Seen exportFromMenu(QWidget* menu, bool cancel = false, Finish finish = Finish::click) {
        Seen seen;
        QObject scope;  // ends the waiting for windows when this export is over
        // Set up before the click on cmdExcel below, which does not return until the export is
        // over. For the same reason the callbacks may hold seen, files and finish by reference.
        whenModal(&scope, QStringLiteral("frmDatmengeAuswählen"), [&](QWidget* dialog) {
            seen.dialogHeading = dialog->findChild<QLabel*>("lblHeader")->text();
            if (cancel) {
                QTest::mouseClick(button(dialog, "cmdExit"), Qt::LeftButton);
                return;
            }
            for (int i = 0; i < 3; ++i) {
                // The file is queued before the click that asks for it, so each button takes the
                // path meant for it.
                fake->nextFiles.push_back(files[static_cast<std::size_t>(i)]);
                QTest::mouseClick(button(dialog, QStringLiteral("cmdDateiauswahl%1").arg(i).toLatin1()), Qt::LeftButton);
            }
            QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
            if (!cancel) {
                // The wait for the second window starts inside the first callback, so the two
                // windows are handled in the order in which they appear.
                whenModal(&scope, QStringLiteral("frmZuExcel"), [&](QWidget* window) {
                    seen.exportWindowShown = true;
                    auto* fertig = button(window, "cmdFertig");
                    // A second timer is needed because the window appears before the export is
                    // done. It belongs to the window and ends with it.
                    auto* done = new QTimer(window);
                    done->setInterval(5);
                    // window, fertig and done are copied since the enclosing callback returns
                    // before the first timeout; everything else lives in exportFromMenu and is
                    // taken by reference.
                    QObject::connect(done, &QTimer::timeout, [&, window, fertig, done] {
                        // Waiting ends in two ways: the button has appeared, or the window has
                        // been hidden without it, as after a failure. A button in a hidden window
                        // counts as not visible, hence the second test.
                        if (!fertig->isVisible() && window->isVisible()) return;
                        done->stop();
                        seen.status = window->findChild<QLabel*>("lblStatus")->text();
                        seen.bar = window->findChild<QProgressBar*>("ProgressBar1")->value();
                        seen.fertigVisible = fertig->isVisible();
                        // The window's own focus widget is asked, which works even if the window
                        // system has not made the window active.
                        seen.fertigFocused = window->focusWidget() == fertig;
                        if (auto* file = window->findChild<QLabel*>("lblDatei"); file && file->isVisible()) {
                            seen.fileShown = file->text();
                            seen.fileTip = file->toolTip();
                        }
                        if (const QByteArray shots = qgetenv("NV_SCREENSHOT_DIR"); !shots.isEmpty() && seen.fertigVisible)
                            window->grab().save(QString::fromLocal8Bit(shots) + "/frmZuExcel-fertig.png");
                        // After a failure there is nothing to press; fertigVisible stays false for
                        // the caller to check.
                        if (!fertig->isVisible()) return;
                        // The keypad's key is Key_Enter, a different code from the main
                        // Key_Return, so it needs its own test.
                        if (finish == Finish::keypadEnter) QTest::keyClick(fertig, Qt::Key_Enter, Qt::KeypadModifier);
                        else if (finish == Finish::escape) {
                            QTest::keyClick(fertig, Qt::Key_Escape);
                            // Read directly after the key, before the fallback click could close
                            // the window and hide that Escape had no effect.
                            seen.leftByEscape = !window->isVisible();
                            if (window->isVisible()) QTest::mouseClick(fertig, Qt::LeftButton);  // ends the test
                        }
                        else QTest::mouseClick(fertig, Qt::LeftButton);
                    });
                    done->start();
                });
            }
        });
        // Blocks until the dialog and, unless cancelled, the export window have closed; only then
        // is seen complete.
        QTest::mouseClick(button(menu, "cmdExcel"), Qt::LeftButton);
        return seen;
    }

private slots:
    // The status line never cuts its text: at the export window's width it
    // shows the status, shorter words for it, or its start with "…".
    void theStatusLineShortensItsWordsInsteadOfCutting_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << "schreibe DS #12" << "schreibe DS #12";
        // Here the verb goes, "Zeile" becomes "Z." and " von " becomes "/", while both numbers
        // stay whole.
        QTest::newRow("shorter words, without the verb") << "speichere BetrDat: Zeile 41.177 von 130.000"
                                                         << "BetrDat: Z. 41.177/130.000";
    }
    void theStatusLineShortensItsWordsInsteadOfCutting() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        nv::frmZuExcel window;
        auto* line = window.findChild<QLabel*>("lblStatus");
        // Two pixels less than the label's inner width, so a text that passes does not touch the
        // edge.
        const int room = line->contentsRect().width() - 2;
        const QString fitted = nv::statusFitting(status, line->fontMetrics(), room);
        QCOMPARE(fitted, shown);
        QVERIFY(line->fontMetrics().horizontalAdvance(fitted) <= room);
        // With 80 letters in one run, shorter words cannot make this fit, which forces the last
        // resort: the start of the text and an ellipsis (U+2026), still within the room.
        const QString longest = nv::statusFitting(QStringLiteral("speichere Übersicht und Auswertung: ") + QString(80, 'x'),
                                                  line->fontMetrics(), room);
        QVERIFY(longest.endsWith(QChar(0x2026)) && line->fontMetrics().horizontalAdvance(longest) <= room);
    }

    void initTestCase() { nv::initSharedState(); }

    // The folder is made before it is fixed as the program folder, and the fixed date gives the
    // names checked later: 15 December 2026 becomes "15122026".
    void init() {
        fake = std::make_unique<FakeUi>();
        dir = std::make_unique<nv::test::TempFolder>();
        fs::create_directories(program());
        nv::fixProgramFolder(program());
        nv::fixToday(std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}});
        // generateDataSet returns something that tests true on failure, hence the negation. A
        // failed check in init makes Qt Test skip the test function.
        QVERIFY(!nv::generateDataSet(dir->path() / "set", {.clients = 12, .seed = 5}));
        for (int i = 0; i < 3; ++i) {
            const char* names[] = {"betrDat.txt", "diagDat.txt", "kernDat.txt"};
            files[static_cast<std::size_t>(i)] = nv::toQString(dir->path() / "set" / names[i]);
        }
    }

    // Windows close first, while the fake and the folder they may use still exist. Passing nullopt
    // takes back the fixed folder and date, so the next test starts from its own.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        nv::fixProgramFolder(std::nullopt);
        nv::fixToday(std::nullopt);
        fake.reset();
        dir.reset();
    }

    void exportsFromTheMenuAndOpensTheWorkbook() {
        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const Seen seen = exportFromMenu(menu);
        QCOMPARE(seen.dialogHeading, QStringLiteral("Bitte die in Excel zu übertragende Norvakel-Datenmenge auswählen"));
        QVERIFY(seen.exportWindowShown);
        QVERIFY(seen.fertigVisible);
        QCOMPARE(seen.status, QStringLiteral("Fertig"));
        // An export makes eight progress calls and the first puts the bar at 0, so a finished one
        // stands at seven steps.
        QCOMPARE(seen.bar, 7 * nv::frmZuExcel::barUnitsPerStep);
        QVERIFY(fake->messages.isEmpty());
        QVERIFY(menu && menu->isVisible());
        QVERIFY(!QApplication::activeModalWidget());

        QCOMPARE(fake->openedDocuments.size(), 1);
        const QString path = fake->openedDocuments.first();
        QCOMPARE(path, nv::toQString(program() / "export-15122026_1.xlsx"));
        // The finished window tells which file it wrote.
        QCOMPARE(seen.fileTip, path);
        QVERIFY2(seen.fileShown.endsWith(QStringLiteral("/export-15122026_1.xlsx")), qPrintable(seen.fileShown));
        // The workbook holds client data, so group and others may neither read nor write it.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        const ReadBack book = readWorkbook(path);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        QCOMPARE(book.sheets, (QStringList{"Auswertung", "KernDat", "BetrDat", "DiagDat", "Übersicht"}));
        QCOMPARE(book.active, QStringLiteral("Auswertung"));
        QCOMPARE(book.cells.value("Auswertung!A1"), QStringLiteral("fallnr"));
        QCOMPARE(book.cells.value("Auswertung!R1"), QStringLiteral("BetrBeg"));
        QCOMPARE(book.cells.value("Auswertung!GX1"), QStringLiteral("Vermitt23"));  // column 206
        // GX is 7 * 26 + 24 = 206, so GY is column 207: nothing may follow the last heading.
        QVERIFY(!book.cells.contains("Auswertung!GY1"));
        QVERIFY(book.boldCells.contains("Auswertung!A1"));
        QCOMPARE(book.cells.value("Auswertung!A2"), QStringLiteral("1"));  // first client id of the generated set
        QVERIFY(!book.cells.value("Auswertung!C2").isEmpty());               // the client's surname
        QVERIFY(!book.cells.value("Auswertung!Q2").isEmpty());               // the main diagnosis' substance
        // The three data sheets have their headings in rows 2 and 3 and the first record in row 4,
        // while "Auswertung" has headings in row 1 and records from row 2.
        QCOMPARE(book.cells.value("KernDat!A2"), QStringLiteral("kernID"));
        QCOMPARE(book.cells.value("KernDat!B3"), QStringLiteral("betrao"));
        QCOMPARE(book.cells.value("KernDat!A4"), QStringLiteral("1"));
        QVERIFY(book.boldCells.contains("KernDat!A3"));
        QCOMPARE(book.cells.value("BetrDat!A3"), QStringLiteral("KernID"));
        QCOMPARE(book.cells.value("BetrDat!A4"), QStringLiteral("1"));
        QCOMPARE(book.cells.value("DiagDat!A3"), QStringLiteral("fallnr"));
        QCOMPARE(book.cells.value("DiagDat!C3"), QStringLiteral("icd1001"));
        // HF is 8 * 26 + 6 = 214.
        QVERIFY(book.cells.value("DiagDat!HF4").startsWith(QLatin1Char('F')));  // icdpsy1 (column 235 before the VOID columns went), prefixed
    }

    // Four runs in one test, because the file number and the counts of opened documents build on
    // the runs before: two exports, one left with Escape, one cancelled.
    void aSecondExportCreatesASecondFileAndCancellingOpensNothing() {
        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        exportFromMenu(menu);
        const Seen second = exportFromMenu(menu, false, Finish::keypadEnter);
        QVERIFY(second.fertigFocused);
        QCOMPARE(second.bar, 7 * nv::frmZuExcel::barUnitsPerStep);
        QCOMPARE(fake->openedDocuments.size(), 2);
        QCOMPARE(workbooksInProgram(), (QStringList{"export-15122026_1.xlsx", "export-15122026_2.xlsx"}));
        // Escape in the finished window does what "Fertig" does.
        QVERIFY(exportFromMenu(menu, false, Finish::escape).leftByEscape);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(menu->isVisible());
        QCOMPARE(fake->openedDocuments.size(), 3);

        const Seen cancelled = exportFromMenu(menu, true);
        QVERIFY(!cancelled.exportWindowShown);
        QCOMPARE(fake->openedDocuments.size(), 3);
        // The three exports gave no message, so this single one comes from the cancelled dialog.
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages.last().text, QStringLiteral("Nichts wurde verändert"));
        QVERIFY(menu->isVisible());
    }

    // The export itself succeeds here and only opening its result fails, so the user gets an
    // information with the full path instead of an error.
    void aWorkbookNoProgramOpensIsNamedToTheUser() {
        fake->openerWorks = false;
        QPointer<QWidget> menu = nv::openMainMenu();
        exportFromMenu(menu);
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages.first().icon, nv::UiSeam::Icon::Information);
        QVERIFY(fake->messages.first().text.contains(nv::toQString(program() / "export-15122026_1.xlsx")));
    }

    void failuresCloseTheWindowAndLeaveNoFile_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no program folder") << "folder";
        QTest::newRow("missing diagDat") << "diagDat";
    }

    void failuresCloseTheWindowAndLeaveNoFile() {
        QFETCH(QString, failure);
        // Without a program folder the results would go to the documents
        // folder, which cannot be made when the home is no folder.
        const fs::path home = dir->path() / "home-is-a-file";
        const QByteArray realHome = qgetenv("HOME");
        // A guard, because a failing QVERIFY returns early and HOME would otherwise stay changed
        // for the tests that follow.
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
        if (failure == QLatin1String("folder")) {
            fs::remove_all(program());
            // An empty file takes the place of the home folder, so no folder can be made below it.
            // Both places for results are then closed.
            nv::test::writeBytes(home, "");
            qputenv("HOME", QByteArray::fromStdString(home.string()));
        } else {
            // Removed after init stored its path, so the dialog is still given a file that no
            // longer exists.
            fs::remove(nv::toPath(files[1]));
        }
        QPointer<QWidget> menu = nv::openMainMenu();
        const Seen seen = exportFromMenu(menu);
        QVERIFY(!seen.fertigVisible);
        QCOMPARE(fake->messages.size(), 1);
        const auto& message = fake->messages.first();
        QCOMPARE(message.window, QStringLiteral("frmZuExcel"));
        QCOMPARE(message.icon, nv::UiSeam::Icon::Error);
        QVERIFY2(message.text.endsWith(QStringLiteral("\rNichts wurde verändert")), qPrintable(message.text));
        if (failure == QLatin1String("folder")) {
            QVERIFY(message.text.startsWith(QString::fromStdString(nv::appTitle()) + QLatin1Char(' ')));
            QVERIFY2(message.text.contains(nv::toQString(home)), qPrintable(message.text));
            // The failed export must not have made the missing program folder itself.
            QVERIFY(!fs::exists(program()));
        } else {
            QVERIFY(message.text.contains(files[1]));
            QVERIFY(workbooksInProgram().isEmpty());
        }
        QVERIFY(fake->openedDocuments.isEmpty());
        QVERIFY(menu && menu->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The bar follows the eight steps of an export: reset to 0, then one further each call.
    void progressStepsSetTheBarAndTheStatus() {
        // showProgress is called directly on a window that is not shown, so each step can be
        // checked without an export.
        nv::frmZuExcel window;
        auto* bar = window.findChild<QProgressBar*>("ProgressBar1");
        auto* status = window.findChild<QLabel*>("lblStatus");
        // The flag true puts the bar back to 0 and false moves it on by one step. An empty text
        // moves the bar but keeps the status, which is why "schreibe DiagDat" stands twice in the
        // expected texts.
        const std::pair<const char*, bool> calls[] = {
            {"schreibe KernDat", true}, {"schreibe BetrDat", false}, {"schreibe DiagDat", false}, {"", false},
            {"suche Hauptdiagnose-Daten", false}, {"suche Kern-Daten", false}, {"suche Betreuungsdaten", false},
            {"Fertig", false}};
        const char* shown[] = {"schreibe KernDat", "schreibe BetrDat", "schreibe DiagDat", "schreibe DiagDat",
                               "suche Hauptdiagnose-Daten", "suche Kern-Daten", "suche Betreuungsdaten", "Fertig"};
        window.showProgress("vorher", false);  // a second export starts from 0 again
        for (int i = 0; i < 8; ++i) {
            window.showProgress(calls[i].first, calls[i].second);
            // Call 0 gives 0 and call 7 gives 7 * barUnitsPerStep, the value a finished export
            // shows.
            QCOMPARE(bar->value(), i * nv::frmZuExcel::barUnitsPerStep);
            QCOMPARE(status->text(), QString::fromUtf8(shown[i]));
            if (const QByteArray shots = qgetenv("NV_SCREENSHOT_DIR"); !shots.isEmpty() && i == 5) {
                window.grab().save(QString::fromLocal8Bit(shots) + "/frmZuExcel-working.png");
            }
        }
    }
};

// Makes the QApplication that the widgets need and runs the private slots. The .moc include after
// it is required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFrmZuExcel)
#include "test_frmZuExcel.moc"
