// What the program shows and does at the desktop's edge: paths fitted to their
// field, Qt's German texts, Enter on buttons, the opener's verdict and the
// TAB columns of a message.

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>
#include <functional>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "gui/pathFit.h"
#include "host/programContext.h"
#include "gui/uiSeam.h"
#include "gui/frmDatmengeAuswaehlen.h"
#include "gui/frmMergeMenue.h"
#include "platform/platformFiles.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;

// The tests are independent of one another and mostly table-driven: a slot ending in _data fills
// the rows, and Qt Test runs the slot of the same name once per row. Several change state of the
// whole process (the program folder, PATH, the application font). PATH and the font are put back
// before the first check that could fail, because a failing check leaves the function at once and
// would pass the change on to later tests.
class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { nv::initSharedState(); }

    // Unless a test fixes it, the program's folder is the executable's as the
    // system names it, with the bytes of a name that is not UTF-8, which Qt's
    // answer would lose (the bad-source tests run a copy from such a folder).
    void theProgramFolderIsTheExecutables() {
        nv::fixProgramFolder(std::nullopt);
        // Two empty paths would compare equal, so the comparison below proves something only once
        // this holds.
        QVERIFY(!nv::executableFolder().empty());
        QVERIFY(nv::programFolder() == nv::executableFolder());
    }

    // Given exactly the room of the expected text, the fitted path must be that
    // text: the longest form of the rule that fits.
    void pathsFitTheirRoom_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // One path serves three rows. Since the room is measured from the expected text, each row
        // offers a different width and must get a different number of folders back.
        const QString deep = QStringLiteral("/home/beratung/stelle-nord/export-2009/kernDat.txt");
        QTest::newRow("fits whole") << QStringLiteral("/home/anna/kernDat.txt") << QStringLiteral("/home/anna/kernDat.txt");
        QTest::newRow("keeps the nearest folder") << deep << QStringLiteral("/home ... /export-2009/kernDat.txt");
        QTest::newRow("keeps two folders") << deep << QStringLiteral("/home ... /stelle-nord/export-2009/kernDat.txt");
        QTest::newRow("file name alone") << deep << QStringLiteral("/home ... /kernDat.txt");
        QTest::newRow("drive path") << QStringLiteral("D:\\Daten\\Beratung\\Nord\\kernDat.txt")
                                    << QStringLiteral("D:\\ ... \\Nord\\kernDat.txt");
        QTest::newRow("server path") << QStringLiteral("//server/freigabe/beratung/nord/kernDat.txt")
                                     << QStringLiteral("//server ... /nord/kernDat.txt");
        // Room to spare: still at most 70 characters, as the rule has it.
        const QString longPath = QStringLiteral("/srv/beratung/export/2009/märz/nord/einrichtung-a/abteilung-b/betrDat.txt");
        // The whole path has 73 characters, over the limit of 70. Dropping "/beratung" for " ... "
        // gives 69. Keeping that folder next to the dots would give 78, so this is the longest
        // form allowed.
        QTest::newRow("at most 70 characters")
            << longPath << QStringLiteral("/srv ... /export/2009/märz/nord/einrichtung-a/abteilung-b/betrDat.txt");
    }

    void pathsFitTheirRoom() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The room is measured with the same metrics the function is given, so the expected text
        // fits to the pixel.
        const QFontMetrics metrics(QFont(QStringLiteral("Liberation Sans"), 9));
        const bool roomy = QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("at most 70 characters");
        // With 10000 pixels the width never binds, and only the limit on characters can shorten
        // the path.
        const int room = roomy ? 10000 : metrics.horizontalAdvance(expected);
        QCOMPARE(nv::fitPathToWidth(path, metrics, room), expected);
    }

    void aFileNameWiderThanItsRoomIsCutInTheMiddle() {
        const QFontMetrics metrics(QFont(QStringLiteral("Liberation Sans"), 9));
        const QString path = QStringLiteral("/home/beratung/eine-sehr-lange-datei-fuer-betreuungen.txt");
        // Even the file name alone is too wide for 100 pixels. Where the cut falls depends on the
        // font's widths, so only the width and both ends are checked, not the exact text.
        const QString shown = nv::fitPathToWidth(path, metrics, 100);
        QVERIFY(metrics.horizontalAdvance(shown) <= 100);
        QVERIFY2(shown.startsWith(QStringLiteral("/home")) && shown.endsWith(QStringLiteral(".txt")), qPrintable(shown));
    }

    void qtSpeaksGerman() {
        // This has to come first: without a loaded translation, translate() hands back the English
        // source text.
        QVERIFY(nv::useGermanQtTexts());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Öffnen"));
    }

    // Enter and keypad Enter click the focused button of every window, as Space does.
    void enterClicksTheFocusedButton_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // The first pair spells out its type and the second takes it over. Two keys times three
        // windows make six rows.
        for (const auto& [key, name] : {std::pair{int(Qt::Key_Return), "Enter"}, {int(Qt::Key_Enter), "keypad Enter"}}) {
            QTest::addRow("main menu, %s", name) << "frmMenu" << "cmdExit" << key;
            QTest::addRow("merge window, %s", name) << "frmMergeMenü" << "cmdDatenmengeLöschen" << key;
            QTest::addRow("data-set dialog, %s", name) << "frmDatmengeAuswählen" << "cmdOK" << key;
        }
    }

    void enterClicksTheFocusedButton() {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, key);
        // Declared before the window, the fake is destroyed after it and is there for as long as
        // the window lives.
        nv::test::FakeUi fake;
        std::unique_ptr<QWidget> w;
        // Any name other than the two tested here gets the data-set dialog, so a new window in the
        // table needs a branch of its own.
        if (window == QLatin1String("frmMenu")) w = std::make_unique<nv::frmMenu>();
        else if (window == QStringLiteral("frmMergeMenü")) w = std::make_unique<nv::frmMergeMenü>();
        else w = std::make_unique<nv::frmDatmengeAuswählen>();
        w->show();
        // Keyboard focus takes effect only in an active window. Without this wait focusWidget()
        // below could be null.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto* b = w->findChild<QPushButton*>(button);
        QVERIFY(b);
        b->setFocus();
        QSignalSpy clicked(b, &QPushButton::clicked);
        // A real keypad Enter carries the keypad modifier, so the simulated one does too.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        // The key goes to whichever widget holds the focus, not straight to b, so a focus that did
        // not land on the button shows up as a missing click.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        // Exactly one click: a key handled both by the button and by the program's own Enter
        // handling would count twice.
        QCOMPARE(clicked.count(), 1);
    }

    // A stand-in opener on PATH: its exit status, or its still running, is the verdict.
    void theOpenersExitStatusDecides_data() {
        QTest::addColumn<QString>("script");  // empty: no opener at all
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << "exit 0" << true;
        QTest::newRow("fails") << "exit 1" << false;
        QTest::newRow("no program for the file") << "exit 3" << false;
        // The script sleeps 5 seconds, longer than the limit given to openWithDesktop() below, so
        // it is still running when the verdict falls. With exec the sleep replaces the shell
        // instead of becoming its child.
        QTest::newRow("stays with the document") << "exec /bin/sleep 5" << true;
        // The shell kills itself, so it ends by a signal and not with an exit status of its own.
        QTest::newRow("killed") << "kill -9 $$" << false;
        QTest::newRow("no opener") << "" << false;
    }

    void theOpenersExitStatusDecides() {
        QFETCH(QString, script);
        QFETCH(bool, opened);
        nv::test::TempFolder bin;
        const QString argumentFile = nv::toQString(bin.path() / "argument");
        if (!script.isEmpty()) {
            const fs::path opener = bin.path() / "xdg-open";
            // The argument is written down before the row's own command runs, so it can be read
            // even when the script is killed or still sleeping. printf adds no line end, which
            // lets the comparison below be exact.
            nv::test::writeBytes(opener, ("#!/bin/sh\nprintf '%s' \"$1\" > '" + argumentFile.toStdString() + "'\n" +
                                          script.toStdString() + "\n"));
            fs::permissions(opener, fs::perms::owner_all);
        }
        const QByteArray oldPath = qgetenv("PATH");
        // PATH is replaced, not extended, so an opener installed on the machine can't be found and
        // the "no opener" row holds. This is also why the script names /bin/sleep by its full
        // path.
        qputenv("PATH", nv::toQString(bin.path()).toLocal8Bit());
        const QString workbook = QStringLiteral("/tmp/Ordner mit Leerzeichen/export-15122026_1 März.xlsx");
        const bool result = nv::openWithDesktop(workbook, 1000);
        qputenv("PATH", oldPath);
        QCOMPARE(result, opened);
        // Without an opener nothing wrote the argument file, so there is nothing to compare.
        if (!script.isEmpty()) {
            QFile argument(argumentFile);
            QVERIFY(argument.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(argument.readAll()), workbook);  // one argument, unchanged
        }
    }

    // The merge summary's counts stand under "Summe" whatever the font of the box.
    void tabColumnsOfAMessageLineUp_data() {
        QTest::addColumn<QFont>("font");
        QTest::newRow("Liberation Sans 8.25") << QFont(QStringLiteral("Liberation Sans"), 8);
        QTest::newRow("DejaVu Sans 12") << QFont(QStringLiteral("DejaVu Sans"), 12);
        QTest::newRow("Liberation Mono 10") << QFont(QStringLiteral("Liberation Mono"), 10);
    }

    void tabColumnsOfAMessageLineUp() {
        QFETCH(QFont, font);
        const QFont before = QApplication::font();
        // The font must be set before the message box is made, since the box takes its font from
        // the application.
        QApplication::setFont(font);
        // The heading has two TABs before it, the counts only one: their labels fill the first
        // column, so a single TAB already leads to the second.
        const QString summary = QStringLiteral(
            "Die Datenbanken sind zusammengeführt.\r\rVerzeichnis:\r/tmp/mergedDB-05032009_1\r\r\t\tSumme\r"
            "#Klienten:\t123456\r#Betreuungen:\t9\r\rBitte klicken Sie auf <OK>, um zum Hauptmenü zurückzukehren.");
        QList<qreal> columns;  // x of "Summe" and of each count
        // showMessage() holds the test until the box is closed, so the measuring is queued first
        // and runs while the box is up. accept() then lets the call return.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // The name is the one Qt itself gives the text label of a message box. The label owns
            // a text document only when it shows rich text.
            auto* document = box->findChild<QLabel*>("qt_msgbox_label")->findChild<QTextDocument*>();
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                // The text after the last TAB is what must line up. In the heading the TABs are at
                // 0 and 1, so position 2, the "S" of "Summe", is measured. Lines without a TAB add
                // nothing.
                const qsizetype lastTab = block.text().lastIndexOf(QLatin1Char('\t'));
                if (lastTab < 0) continue;
                const QTextLine line = block.layout()->lineForTextPosition(int(lastTab) + 1);
                columns << line.cursorToX(int(lastTab) + 1);
            }
            box->accept();
        });
        nv::ui().showMessage(nullptr, nv::UiSeam::Icon::Information, summary);
        QApplication::setFont(before);
        // The size is checked before the entries are read: if no box was found, the list is empty
        // and columns[1] would be out of range.
        QCOMPARE(columns.size(), 3);
        QCOMPARE(columns[1], columns[0]);
        QCOMPARE(columns[2], columns[0]);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
