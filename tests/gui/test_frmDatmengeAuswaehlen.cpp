/*
 * Drives the dialog that collects the paths of betrDat, diagDat and kernDat with simulated clicks,
 * keys and drops, then checks what it shows and what it returns. A fake user interface stands in
 * for the file dialog and the message boxes: a test queues its answers in nextFiles before it
 * presses anything, and afterwards reads what the dialog asked or told from fileChoices and
 * messages. The outcome is read from chosen(), or from the return value of open() for the modal
 * run. The folder of the last pick is static and outlives a dialog, so it is cleared before each
 * test along with renewing the fake.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gui/programContext.h"
#include "base/moMain.h"
#include "gui/frmDatmengeAuswaehlen.h"
#include "records/records.h"
#include "support/dropping.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"

using nv::frmDatmengeAuswählen;
using nv::test::FakeUi;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is no test itself but supplies the rows for the test of the same name, which then runs once per
// row, with init() and cleanup() around each run.
class TestFrmDatmengeAuswaehlen : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeUi> fake;

    // Takes a plain QWidget so that it also serves the test that gets its dialog from
    // QApplication::activeModalWidget(). A wrong name ends the whole test program with that name
    // in the message, instead of a crash on a null pointer in the caller.
    static QPushButton* button(QWidget* dialog, const QString& name) {
        auto* b = dialog->findChild<QPushButton*>(name);
        if (!b) qFatal("no button %s", qPrintable(name));
        return b;
    }
    // The text as displayed, which for a long path is a shortened form. Compare the tooltip or
    // chosen() when the full path matters.
    static QString shown(QWidget* dialog, int row) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("tbDatei%1").arg(row))->text();
    }
    // Answers the file dialog of row with path (empty: cancelled) and presses "..".
    void choose(QWidget* dialog, int row, const QString& path) {
        // The answer has to be queued first: the click is delivered synchronously, so the file
        // dialog is asked for and answered before mouseClick returns.
        fake->nextFiles.push_back(path);
        QTest::mouseClick(button(dialog, QStringLiteral("cmdDateiauswahl%1").arg(row)), Qt::LeftButton);
    }

private slots:
    void initTestCase() { nv::initSharedState(); }
    // Runs before each test and each data row. A new fake means the counts of messages and file
    // choices start at zero, which the tests rely on when they compare with exact numbers. The
    // last folder is static in the dialog class, so without clearing it the start folder would
    // depend on which test ran before.
    void init() {
        fake = std::make_unique<FakeUi>();
        frmDatmengeAuswählen::lastPickedFolder.clear();
    }
    // Destroys the fake before init() makes the next one; the assignment in init() alone would
    // construct the new fake while the old one still existed.
    void cleanup() { fake.reset(); }

    void looksAsDesigned() {
        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString::fromStdString(nv::appTitle()));
        QCOMPARE(dialog.size(), QSize(574, 166));
        QCOMPARE(dialog.findChild<QLabel*>("Label2")->text(), QStringLiteral("DiagDat:"));
        QCOMPARE(dialog.findChild<QLineEdit*>("tbDatei2")->geometry(), QRect(96, 128, 333, 19));
        QCOMPARE(button(&dialog, "cmdDateiauswahl1")->geometry(), QRect(440, 104, 33, 17));
        QCOMPARE(button(&dialog, "cmdOK")->geometry(), QRect(496, 112, 53, 25));
        QVERIFY(dialog.findChild<QLineEdit*>("tbDatei0")->isReadOnly());
        // alignment() also carries the vertical flag, so the mask leaves just the horizontal part
        // to compare.
        QCOMPARE(dialog.findChild<QLineEdit*>("tbDatei0")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(dialog.focusWidget(), button(&dialog, "cmdDateiauswahl0"));

        // Pictures are saved only when the variable names a folder. This comes after the checks
        // above because the picks change the rows and move the focus that those checks look at.
        if (const QByteArray shots = qgetenv("NV_SCREENSHOT_DIR"); !shots.isEmpty()) {
            choose(&dialog, 0, QStringLiteral("/srv/beratung/export/2009/märz/nord/einrichtung-a/abteilung-b/betrDat.txt"));
            choose(&dialog, 1, QStringLiteral("/srv/beratung/nord/diagDat.txt"));
            QVERIFY(dialog.grab().save(QString::fromLocal8Bit(shots) + "/frmDatmengeAuswaehlen.png"));
        }
    }

    void showsTheHeadingGivenElseTheDefault() {
        const auto heading = [](const QString& given) {
            // The label is read without showing the dialog, so the heading must be in place once
            // the constructor has returned. A null string selects the default text.
            frmDatmengeAuswählen dialog(nullptr, given);
            return dialog.findChild<QLabel*>("lblHeader")->text();
        };
        QCOMPARE(heading(QString()), QStringLiteral("Bitte Datenmenge auswählen"));
        QCOMPARE(heading(QStringLiteral("Bitte die in Excel zu übertragende Norvakel-Datenmenge auswählen")),
                 QStringLiteral("Bitte die in Excel zu übertragende Norvakel-Datenmenge auswählen"));
    }

    void eachRowAsksForItsFileAndMovesTheFocusOn() {
        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Starting with row 2 shows that the next focus depends on the row just filled and not on
        // which rows are empty: row 2 leads to OK while rows 0 and 1 are still empty, and row 1
        // leads to the button of row 2 although that row is already filled.
        const std::tuple<int, const char*, const char*> steps[] = {
            {2, "Bitte kernDat auswählen", "cmdOK"},
            {0, "Bitte betrDat auswählen", "cmdDateiauswahl1"},
            {1, "Bitte diagDat auswählen", "cmdDateiauswahl2"},
        };
        for (const auto& [row, title, next] : steps) {
            choose(&dialog, row, QStringLiteral("/daten/%1.txt").arg(row));
            QCOMPARE(fake->fileChoices.back().title, QString::fromUtf8(title));
            QCOMPARE(fake->fileChoices.back().filters,
                     QStringList({".txt-Dateien (*.txt)", "alle Dateien (*.*)"}));
            QCOMPARE(shown(&dialog, row), QStringLiteral("/daten/%1.txt").arg(row));
            QCOMPARE(dialog.focusWidget(), button(&dialog, next));
        }
    }

    void okNeedsAllThreeRowsAndReturnsThemInOrder() {
        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString file = QStringLiteral("/daten/dieselbe Datei.txt");
        // The same path in all three rows is deliberate: the dialog does not insist on three
        // different files, as the accepted result further down shows.
        for (int row : {0, 1, 2}) choose(&dialog, row, file);
        choose(&dialog, 1, QString());  // cancelling the file dialog clears the row
        QCOMPARE(shown(&dialog, 1), QString());

        QTest::mouseClick(button(&dialog, "cmdOK"), Qt::LeftButton);
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages[0].icon, nv::UiSeam::Icon::Information);
        QCOMPARE(fake->messages[0].text, QStringLiteral("Bitte alle Felder ausfüllen"));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.chosen());
        // The refusal leaves the focus in the first field still empty.
        QCOMPARE(dialog.focusWidget(), dialog.findChild<QLineEdit*>("tbDatei1"));

        // Filling the one empty row is enough, since the refusal kept the other two.
        choose(&dialog, 1, file);
        QTest::mouseClick(button(&dialog, "cmdOK"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.chosen());
        QCOMPARE(*dialog.chosen(), (frmDatmengeAuswählen::Paths{file, file, file}));
        // Still the one message from the refusal, so an accepted OK tells the user nothing more.
        QCOMPARE(fake->messages.size(), 1);
    }

    // A file whose first record shows it to be no data-set file for its row
    // is refused at OK, naming the row, the file and what it is; the dialog
    // stays open with the rows as they were.
    void okRefusesAFileThatIsNoneForItsRow_data() {
        // Raw bytes, because the second row holds single bytes above 0x7F that are not valid UTF-8
        // and would not survive a trip through QString.
        QTest::addColumn<QByteArray>("betrDat");
        QTest::addColumn<QString>("told");
        QTest::newRow("fields split by semicolons") << QByteArray("1;11;01.03.2020\r\n")
                                                    << QStringLiteral("ihre erste Zeile enthält kein Feldtrennzeichen");
        // The literal is split after some escapes because a hex escape takes in all hex digits
        // that follow: "\xB7" "1" is two characters, whereas "\xB71" would be read as one escape
        // with the value 0xB71. Keep the breaks when changing the record.
        QTest::newRow("a kernDat picked as betrDat")
            << QByteArray("\xB7" "1\xB7" "0\xB7M\xB7M\xB7W\xB7" "1\xB7O\xB7" "1\xB7" "01.02.1980\xB7\r\n")
            << QStringLiteral("kernDat");
    }
    void okRefusesAFileThatIsNoneForItsRow() {
        QFETCH(QByteArray, betrDat);
        QFETCH(QString, told);
        nv::test::TempFolder dir;
        const QString picked = nv::toQString(dir / "betrDat.txt");
        nv::test::writeBytes(dir / "betrDat.txt", betrDat.toStdString());
        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // This is the one file the test writes. Its folder holds no companions that could fill the
        // other rows, so these get made-up paths, which are needed to get past the check for empty
        // fields.
        choose(&dialog, 0, picked);
        choose(&dialog, 1, QStringLiteral("/daten/diagDat.txt"));
        choose(&dialog, 2, QStringLiteral("/daten/kernDat.txt"));
        QTest::mouseClick(button(&dialog, "cmdOK"), Qt::LeftButton);
        QCOMPARE(fake->messages.size(), 1);
        QCOMPARE(fake->messages[0].icon, nv::UiSeam::Icon::Warning);
        const QString text = fake->messages[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Die Datei im Feld „BetrDat:“ lässt sich so nicht verwenden:\r")), qPrintable(text));
        // The message has to give both the reason and the line; carriage returns separate its
        // parts.
        QVERIFY2(text.contains(told) && text.contains(QStringLiteral("\rZeile: 1")), qPrintable(text));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.chosen());
    }

    // A folder, or files, dropped on the dialog fill the rows they can be
    // recognised for by name, in any letter case, and show the whole path as a
    // tooltip; a drag of other files only is refused while it is dragged.
    void dropsFillTheRowsTheyRecognise_data() {
        QTest::addColumn<QStringList>("dropped");  // relative to a folder holding a data set and more
        QTest::addColumn<QStringList>("rows");      // the rows' paths afterwards, relative; "" empty
        QTest::addColumn<bool>("accepted");
        const QStringList all{"set/betrDat.txt", "set/DIAGDAT.TXT", "set/kernDat.txt"};
        QTest::newRow("the data set's folder") << QStringList{"set"} << all << true;
        QTest::newRow("two of its files together")
            << QStringList{"set/kernDat.txt", "set/DIAGDAT.TXT"} << QStringList{"", "set/DIAGDAT.TXT", "set/kernDat.txt"}
            << true;
        QTest::newRow("a folder with only one of them") << QStringList{"half"} << QStringList{"half/betrDat.txt", "", ""}
                                                        << true;
        // The second name contains a usual one but goes on after it, so a name must match as a
        // whole and not just at its start.
        QTest::newRow("other files") << QStringList{"set/notiz.txt", "set/kernDat.txt.bak"} << QStringList{"", "", ""}
                                     << false;
        // The unknown file is passed over and does not spoil the drop. Rows 1 and 2 stay empty
        // although the same folder holds files for them: dropping a single file does not search
        // its folder, unlike picking one in the file dialog.
        QTest::newRow("other files with one of them")
            << QStringList{"set/notiz.txt", "set/betrDat.txt"} << QStringList{"set/betrDat.txt", "", ""} << true;
        // An empty list of paths, so there is nothing the dialog could take and the drag is
        // refused.
        QTest::newRow("nothing local") << QStringList{} << QStringList{"", "", ""} << false;
    }
    void dropsFillTheRowsTheyRecognise() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, rows);
        QFETCH(bool, accepted);
        nv::test::TempFolder dir;
        for (const char* file : {"set/betrDat.txt", "set/DIAGDAT.TXT", "set/kernDat.txt", "set/notiz.txt",
                                 "set/kernDat.txt.bak", "half/betrDat.txt"}) {
            std::filesystem::create_directories((dir / file).parent_path());
            nv::test::writeBytes(dir / file, "");
        }
        // The empty case is handled apart because joining the folder with an empty path would
        // yield the folder itself, not an empty row.
        const auto full = [&dir](const QString& relative) {
            return relative.isEmpty() ? QString() : QString::fromStdString((dir / relative.toStdString()).string());
        };
        QStringList paths;
        for (const QString& d : dropped) paths << full(d);

        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // dropPaths tells whether the dialog took the drop. The rows are compared in either case,
        // so a refused drop must also leave them empty.
        QCOMPARE(nv::test::dropPaths(&dialog, paths), accepted);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(shown(&dialog, row), full(rows[row]));
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("tbDatei%1").arg(row))->toolTip(), full(rows[row]));
        }
        QTest::mouseClick(button(&dialog, "cmdOK"), Qt::LeftButton);
        // A null and an empty QString compare equal, so this finds the "" entries of the table.
        // With all three rows filled OK must return them in row order, even though the files are
        // empty; with a gap it must return nothing.
        if (!rows.contains(QString())) {
            QVERIFY(dialog.chosen());
            QCOMPARE(*dialog.chosen(),
                     (frmDatmengeAuswählen::Paths{full(rows[0]), full(rows[1]), full(rows[2])}));
        } else {
            QVERIFY(!dialog.chosen());
        }
    }

    void longPathsAreShortenedForDisplayOnly() {
        frmDatmengeAuswählen dialog;
        dialog.show();
        const QString betr = QStringLiteral("/srv/beratung/export/2009/märz/nord/einrichtung-a/abteilung-b/betrDat.txt");
        // Makes sure the example, 73 characters long, stays long enough for the shortening to be
        // exercised if someone edits it.
        QVERIFY(betr.size() > 70);
        choose(&dialog, 0, betr);
        choose(&dialog, 1, QStringLiteral("/d.txt"));
        choose(&dialog, 2, QStringLiteral("/k.txt"));
        // The start and the folders next to the file stay in view; the full path is the tooltip.
        auto* field = dialog.findChild<QLineEdit*>("tbDatei0");
        const QString text = shown(&dialog, 0);
        QVERIFY2(text.startsWith("/srv ... /") && text.endsWith("/abteilung-b/betrDat.txt"), qPrintable(text));
        QVERIFY(field->fontMetrics().horizontalAdvance(text) < field->width());
        QCOMPARE(field->toolTip(), betr);
        QTest::mouseClick(button(&dialog, "cmdOK"), Qt::LeftButton);
        // The row was displayed as "/srv ... /" and the end of the path, yet the result must be
        // the path as picked. Rows 1 and 2 were filled so that OK accepts.
        QCOMPARE(dialog.chosen()->at(0), betr);
    }

    // Tab reaches every field and its button in order, and ends on OK and Exit.
    void tabReachesEveryFieldInOrder() {
        frmDatmengeAuswählen dialog;
        dialog.show();
        dialog.activateWindow();
        // QApplication::focusWidget() is null as long as no window of the program is active, so
        // the loop below needs the window active and not merely exposed.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.findChild<QLineEdit*>("tbDatei0")->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        // Seven steps from the first field give the eight names compared below. The key goes to
        // whichever widget has the focus at that moment, so each step starts where the last one
        // ended.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({"tbDatei0", "cmdDateiauswahl0", "tbDatei1", "cmdDateiauswahl1", "tbDatei2",
                                     "cmdDateiauswahl2", "cmdOK", "cmdExit"}));
    }

    void exitWarnsAndTheCloseBoxIsSilentBothReturnNothing() {
        // Escape does what "Exit" does.
        {
            frmDatmengeAuswählen dialog;
            dialog.show();
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(fake->messages.size(), 1);
            QCOMPARE(fake->messages[0].text, QStringLiteral("Nichts wurde verändert"));
            // The three blocks share one fake. Clearing here lets the next block count its own
            // message from zero.
            fake->messages.clear();
        }
        {
            frmDatmengeAuswählen dialog;
            dialog.show();
            // All rows are filled, so OK would succeed; Exit must still discard them.
            for (int row : {0, 1, 2}) choose(&dialog, row, QStringLiteral("/f.txt"));
            QTest::mouseClick(button(&dialog, "cmdExit"), Qt::LeftButton);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(fake->messages.size(), 1);
            QCOMPARE(fake->messages[0].icon, nv::UiSeam::Icon::Information);
            QCOMPARE(fake->messages[0].text, QStringLiteral("Nichts wurde verändert"));
            QVERIFY(!dialog.chosen());
        }
        {
            frmDatmengeAuswählen dialog;
            dialog.show();
            for (int row : {0, 1, 2}) choose(&dialog, row, QStringLiteral("/f.txt"));
            dialog.close();
            QVERIFY(!dialog.isVisible());
            // The message from the Exit block was not cleared, so a count still at one means that
            // closing the window added none.
            QCOMPARE(fake->messages.size(), 1);
            QVERIFY(!dialog.chosen());
        }
    }

    // Return or keypad Enter in a path field opens that row's file dialog,
    // not the one of the row whose button had the focus last.
    void returnInAPathFieldOpensThatRowsDialog_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");
        QTest::newRow("betrDat, Return") << 0 << int(Qt::Key_Return) << "Bitte betrDat auswählen";
        QTest::newRow("diagDat, Enter") << 1 << int(Qt::Key_Enter) << "Bitte diagDat auswählen";
        QTest::newRow("kernDat, Return") << 2 << int(Qt::Key_Return) << "Bitte kernDat auswählen";
    }
    void returnInAPathFieldOpensThatRowsDialog() {
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(QString, title);
        frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // For rows 0 and 1 this leaves the focus on the button of another row, which is the one a
        // wrong implementation would press. For row 1 it also puts in a path that the second pick
        // must replace.
        choose(&dialog, 1, QStringLiteral("/daten/d.txt"));  // the focus moves on to row 2's button
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("tbDatei%1").arg(row));
        QTest::mouseClick(field, Qt::LeftButton);
        QCOMPARE(dialog.focusWidget(), field);
        fake->nextFiles.push_back(QStringLiteral("/daten/neu.txt"));
        // The modifier is what a real keypad Enter carries, as opposed to the main Return key.
        QTest::keyClick(field, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // One choice from the set-up above and one from the key: the key press opened exactly one
        // file dialog.
        QCOMPARE(fake->fileChoices.size(), 2);
        QCOMPARE(fake->fileChoices.back().title, title);
        QCOMPARE(shown(&dialog, row), QStringLiteral("/daten/neu.txt"));
        // Return must not reach OK as well and close the dialog.
        QVERIFY(dialog.isVisible());
    }

    // The file dialog starts in the user's documents folder until a file has
    // been picked, and from then on in the folder of the file picked last, in
    // any row and any later opening; a cancelled pick changes nothing.
    void theFileDialogStartsWhereTheLastPickWas() {
        const QString documents = nv::toQString(nv::runContext().documentsFolder);
        QVERIFY(!documents.isEmpty());
        {
            // The block destroys this dialog before the next one is made, so the folder seen at
            // the end can't come from the first dialog object. Row 1 starts in the documents
            // folder and sets /daten/nord; the cancelled pick in row 2 starts there and leaves it;
            // row 0 starts there too and sets /daten/süd.
            frmDatmengeAuswählen dialog;
            choose(&dialog, 1, QStringLiteral("/daten/nord/diagDat-2009.txt"));
            QCOMPARE(fake->fileChoices.back().startFolder, documents);
            choose(&dialog, 2, QString());
            QCOMPARE(fake->fileChoices.back().startFolder, QStringLiteral("/daten/nord"));
            choose(&dialog, 0, QStringLiteral("/daten/süd/b.txt"));
            QCOMPARE(fake->fileChoices.back().startFolder, QStringLiteral("/daten/nord"));
        }
        frmDatmengeAuswählen next;  // as the other window opens it
        choose(&next, 2, QString());
        QCOMPARE(fake->fileChoices.back().startFolder, QStringLiteral("/daten/süd"));
    }

    // A picked file whose folder holds the other two files of a data set under
    // their usual names (any letter case) fills the rows still empty with them;
    // the user still confirms with OK. Otherwise nothing else changes.
    void aPickFillsTheEmptyRowsFromItsFolder_data() {
        QTest::addColumn<QStringList>("picks");  // "row:relative path", in order
        QTest::addColumn<QStringList>("rows");   // the rows' paths afterwards, relative; "" empty
        QTest::newRow("betrDat of a whole set")
            << QStringList{"0:set/betrDat.txt"} << QStringList{"set/betrDat.txt", "set/DIAGDAT.TXT", "set/kernDat.txt"};
        // The folder also holds betrDat.txt, but row 0 keeps the file the user picked.
        QTest::newRow("a file of another name beside the other two")
            << QStringList{"0:set/betr-alt.txt"} << QStringList{"set/betr-alt.txt", "set/DIAGDAT.TXT", "set/kernDat.txt"};
        // The first pick fills nothing, because the folder half has no diagDat. The second finds
        // both companions in set: row 0 is empty and gets betrDat.txt, while row 2 keeps the
        // kernDat.txt from half.
        QTest::newRow("a row already chosen keeps its file")
            << QStringList{"2:half/kernDat.txt", "1:set/DIAGDAT.TXT"}
            << QStringList{"set/betrDat.txt", "set/DIAGDAT.TXT", "half/kernDat.txt"};
        // kernDat.txt lies beside the picked file, but diagDat is missing, so not even row 2 is
        // filled: it is both or neither.
        QTest::newRow("only one other file beside it")
            << QStringList{"0:half/betrDat.txt"} << QStringList{"half/betrDat.txt", "", ""};
    }
    void aPickFillsTheEmptyRowsFromItsFolder() {
        QFETCH(QStringList, picks);
        QFETCH(QStringList, rows);
        nv::test::TempFolder dir;
        for (const char* file : {"set/betrDat.txt", "set/DIAGDAT.TXT", "set/kernDat.txt", "set/betr-alt.txt",
                                 "half/betrDat.txt", "half/kernDat.txt"}) {
            std::filesystem::create_directories((dir / file).parent_path());
            nv::test::writeBytes(dir / file, "");
        }
        const auto full = [&dir](const QString& relative) {
            return relative.isEmpty() ? QString() : QString::fromStdString((dir / relative.toStdString()).string());
        };
        frmDatmengeAuswählen dialog;
        dialog.show();
        for (const QString& pick : picks) choose(&dialog, pick.section(':', 0, 0).toInt(), full(pick.section(':', 1)));
        // One file dialog per pick, so the rows filled on their own were not asked for.
        QCOMPARE(fake->fileChoices.size(), picks.size());
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(shown(&dialog, row), full(rows[row]));
            QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("tbDatei%1").arg(row))->toolTip(), full(rows[row]));
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.chosen());
    }

    // open() runs the dialog modally; each opening starts empty, whatever the last one returned.
    void everyOpeningStartsAfresh() {
        for (int round = 0; round < 2; ++round) {
            // open() does not return until the dialog closes, so the steps have to be scheduled
            // beforehand; the timer fires inside the event loop that open() runs.
            QTimer::singleShot(0, this, [this, round] {
                QWidget* dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                QCOMPARE(dialog->objectName(), QStringLiteral("frmDatmengeAuswählen"));
                for (int row : {0, 1, 2}) QCOMPARE(shown(dialog, row), QString());
                // The cast relies on the object name checked just above.
                QVERIFY(!static_cast<frmDatmengeAuswählen*>(dialog)->chosen());
                // The round is part of the path, so anything left over from round 0 would show in
                // round 1.
                for (int row : {0, 1, 2}) choose(dialog, row, QStringLiteral("/r%1/%2.txt").arg(round).arg(row));
                QTest::mouseClick(button(dialog, "cmdOK"), Qt::LeftButton);
            });
            const auto result = frmDatmengeAuswählen::open(nullptr);
            QVERIFY(result);
            // The rows hold betrDat, diagDat, kernDat.
            const auto row = [round](int r) { return nv::toPath(QStringLiteral("/r%1/%2.txt").arg(round).arg(r)); };
            // DataSetFiles takes kernDat first, then betrDat and diagDat, which differs from the
            // order of the rows. Round 0 must therefore give /r0/2.txt, /r0/0.txt, /r0/1.txt.
            QVERIFY(*result == (nv::DataSetFiles{row(2), row(0), row(1)}));
        }
    }
};

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmDatmengeAuswaehlen)
#include "test_frmDatmengeAuswaehlen.moc"
