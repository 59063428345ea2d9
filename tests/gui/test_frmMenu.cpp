/*
 * Checks the main menu's looks, its caption and its way out. Each test opens its own menu through
 * openMainMenu() and closes it again, by close() or by the Exit button. The last test runs a real
 * event loop, so that closing the window has to end it.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "support/fakeUi.h"

using namespace nv;

class TestFrmMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initSharedState(); }

    void looksAsDesigned() {
        // The QPointer turns null when the menu is deleted, so it never dangles after closing.
        QPointer<frmMenu> menu = openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(menu->windowTitle(), QStringLiteral(NV_APP_TITLE));
        QCOMPARE(menu->size(), QSize(233, 213));
        QCOMPARE(menu->palette().color(QPalette::Window), QColor(0, 0, 64));
        const std::pair<const char*, QString> texts[] = {{"cmdMerge", "Datenbanken zusammenführen"},
                                                         {"cmdExcel", "Daten in Excel abbilden"},
                                                         {"cmdExit", "Exit"}};
        for (const auto& [name, text] : texts) {
            auto* b = menu->findChild<QPushButton*>(name);
            QVERIFY2(b, name);
            QCOMPARE(b->text(), text);
        }
        auto* header = menu->findChild<QLabel*>("lblHeader");
        QVERIFY(header);
        QCOMPARE(header->text(), QStringLiteral("Norvakel_tools"));
        QCOMPARE(header->geometry(), QRect(88, 56, 129, 25));
        QCOMPARE(menu->findChild<QPushButton*>("cmdExit")->geometry(), QRect(168, 168, 49, 25));
        QVERIFY(!menu->findChild<QLabel*>("Picture1")->pixmap().isNull());
        menu->close();
    }

    void captionIsSetAgainOnActivation() {
        QPointer<frmMenu> menu = openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->setWindowTitle("changed");
        QEvent activate(QEvent::WindowActivate);
        // sendEvent delivers before it returns, so the caption can be checked at once.
        QApplication::sendEvent(menu, &activate);
        QCOMPARE(menu->windowTitle(), QString::fromStdString(appTitle()));
        menu->close();
    }

    // Runs the event loop as the program does; it must end once Exit closed the last window.
    void exitClosesTheLastWindowAndEndsTheProgram() {
        QPointer<frmMenu> menu = openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QGuiApplication::setQuitOnLastWindowClosed(true);  // the program relies on the default
        bool ended = true;
        // Queued because exec() blocks; the click happens once the loop runs.
        QTimer::singleShot(0, menu, [&] { QTest::mouseClick(menu->findChild<QPushButton*>("cmdExit"), Qt::LeftButton); });
        // Ends a loop that Exit failed to stop after five seconds, with code 1 instead of 0.
        QTimer::singleShot(5000, qApp, [&] {
            ended = false;
            QApplication::exit(1);
        });
        const int rc = QApplication::exec();
        QCOMPARE(rc, 0);
        QVERIFY(ended);
        // Deletion may come only with later events, so this keeps processing them until the
        // pointer is null or time runs out.
        QTRY_VERIFY(menu.isNull());  // closed and deleted, not merely hidden
    }
};

QTEST_MAIN(TestFrmMenu)
#include "test_frmMenu.moc"
