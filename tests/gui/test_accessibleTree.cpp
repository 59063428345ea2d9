// Every window as a screen reader finds it: the walker tests/gui/accessibleTree.py
// reads each window's accessible tree over AT-SPI while this process serves it,
// and fails on a control a user can reach without a plain German name. Runs
// under a private Xvfb, D-Bus session and accessibility bus (withAtSpi.sh).

#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "gui/findingsDialog.h"
#include "gui/frmDatmengeAuswaehlen.h"
#include "gui/frmMenu.h"
#include "gui/frmMergeMenue.h"
#include "gui/frmZuExcel.h"
#include "gui/programContext.h"
#include "gui/windowStyle.h"
#include "support/dropping.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"

namespace {

// The walker's verdict on the window called name, and its dump.
std::pair<int, QString> walk(const QString& name) {
    // The dump joins the walker's output and error streams, so whatever it reports on failing ends
    // up in the text the tests print.
    QProcess walker;
    walker.setProcessChannelMode(QProcess::MergedChannels);
    walker.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("NV_SOURCE_DIR") + QStringLiteral("/tests/gui/accessibleTree.py"),
                  QString::number(QCoreApplication::applicationPid()), name});
    // The tree is read from this process: its event loop must keep running.
    QDeadlineTimer deadline(60000);
    // Each round serves this process's events for at most 20 ms, then waits up to 10 ms for the
    // walker. One long wait would block the very thread that answers the walker's questions, and
    // both sides would stand still.
    while (walker.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        walker.waitForFinished(10);
    }
    const QString dump = QString::fromUtf8(walker.readAll());
    qInfo().noquote() << dump;
    // A walker that crashed has no meaningful exit code. It is told as -1, so it can't pass the
    // callers' check for 0.
    return {walker.exitStatus() == QProcess::NormalExit ? walker.exitCode() : -1, dump};
}

}  // namespace

// Each test brings one window up, waits until it is on screen, hands its title to walk() and
// demands exit code 0 before looking for particular lines in the dump. The title is the only link
// between window and walker, so a changed window title must be changed here too. The data sets "a"
// and "b" made in initTestCase() serve the merge and export tests.
class TestAccessibleTree : public QObject {
    Q_OBJECT
    std::unique_ptr<nv::test::TempFolder> dir;
    std::unique_ptr<nv::test::FakeUi> fake;

private slots:
    void initTestCase() {
        // When this check fails, Qt Test runs none of the tests below, rather than letting each
        // fail for want of a bus.
        QVERIFY2(qEnvironmentVariableIntValue("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") == 1, "needs the accessibility bus");
        nv::style::useMetricCompatibleFonts();
        nv::initSharedState();
        dir = std::make_unique<nv::test::TempFolder>();
        // The result is negated: a value that tests true means the data set could not be written.
        for (const char* name : {"a", "b"})
            QVERIFY(!nv::generateDataSet(dir->path() / name, {.clients = 20, .seed = 3}));
        std::filesystem::create_directories(dir->path() / "prog");
        // The program folder is pointed into the temporary folder before a window opens. It is
        // process-wide state, which cleanupTestCase() gives back with nullopt.
        nv::fixProgramFolder(dir->path() / "prog");
        fake = std::make_unique<nv::test::FakeUi>();
    }
    void cleanupTestCase() {
        fake.reset();
        nv::fixProgramFolder(std::nullopt);
    }

    void theMainMenu() {
        // A QPointer turns null by itself if the window gets deleted, where a plain pointer would
        // dangle.
        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const auto [rc, dump] = walk(QStringLiteral("Hauptmenü"));
        QVERIFY2(rc == 0, qPrintable(dump));
        // The window itself must be the first entry of the dump. As walk() merges both streams, a
        // warning printed ahead of it would fail this too.
        QVERIFY(dump.startsWith(QStringLiteral("frame | Hauptmenü")));
        QVERIFY(dump.contains(QStringLiteral("push button | Programm beenden")));
        menu->close();
    }

    void theMergeWindowWithTwoDataSets() {
        QPointer<QWidget> window = nv::openMergeWindow({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* list = window->findChild<QTreeWidget*>("lvwQuellen");
        // Item views receive drops on their viewport, not on the list widget itself. Both folders
        // arrive in one drop, and their order gives the numbers: "b" comes second and is looked
        // for below as "Datenmenge 2".
        QVERIFY(nv::test::dropPaths(list->viewport(), {QString::fromStdString((dir->path() / "a").string()),
                                                       QString::fromStdString((dir->path() / "b").string())}));
        const auto [rc, dump] = walk(QStringLiteral("Datenmengen zusammenführen"));
        QVERIFY2(rc == 0, qPrintable(dump));
        QVERIFY(dump.contains(QStringLiteral("BetrDat der Datenmenge 2: ") +
                              QString::fromStdString((dir->path() / "b" / "betrDat.txt").string())));
        QVERIFY(dump.contains(QStringLiteral("push button | Zusammenführen")));
        QVERIFY(dump.contains(QStringLiteral("progress bar | Fortschritt der Zusammenführung")));
        QVERIFY2(dump.contains(QStringLiteral("check box | Für die Weitergabe: ohne Namen und Anschriften")),
                 qPrintable(dump));
        window->close();
    }

    void theDataSetDialog() {
        // The dialog is opened with show(), not exec(), so the test keeps control and can run the
        // walker while it is up.
        nv::frmDatmengeAuswählen dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto [rc, dump] = walk(QStringLiteral("Datenmenge auswählen"));
        QVERIFY2(rc == 0, qPrintable(dump));
        QVERIFY(dump.contains(QStringLiteral("push button | Datei für KernDat wählen")));
    }

    void theExportWindowOnceDone() {
        nv::frmZuExcel window;
        // The files must be set before show(): nothing else is called to set the export going.
        window.dataSet = {dir->path() / "a" / "kernDat.txt", dir->path() / "a" / "betrDat.txt",
                          dir->path() / "a" / "diagDat.txt"};
        window.show();
        auto* fertig = window.findChild<QWidget*>("cmdFertig");
        // The wait keeps the event loop running for up to 60 seconds. Walking earlier would read
        // the window in the midst of its work, without the button checked below.
        QTRY_VERIFY_WITH_TIMEOUT(fertig->isVisible(), 60000);
        const auto [rc, dump] = walk(QStringLiteral("Export in eine Excel-Arbeitsmappe"));
        QVERIFY2(rc == 0, qPrintable(dump));
        QVERIFY(dump.contains(QStringLiteral("push button | Fertig (bitte klicken, um zum Hauptmenü zurückzukehren)")));
        // The waiting text may be absent from the dump, but if it is there, an entry must mark it
        // as hidden ("verborgen").
        QVERIFY(!dump.contains(QStringLiteral("bei der Arbeit")) ||
                dump.contains(QStringLiteral("bei der Arbeit... (bitte warten) |  (verborgen)")));
        window.hide();
        // The fake is shared by the whole class, so messages gathered during the export are
        // dropped before the next test.
        fake->messages.clear();
    }

    void theFindingsBeforeAMerge() {
        std::pair<int, QString> seen;
        // runFindingsDialog() returns only once the dialog is closed, so the walk is queued
        // beforehand and runs inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            // The single = is meant: each retry fetches the active modal widget anew, until there
            // is one.
            QTRY_VERIFY(dialog = QApplication::activeModalWidget());
            seen = walk(QStringLiteral("Hinweise vor der Zusammenführung"));
            // Closing the dialog ends its event loop and lets the call below return, after which
            // seen can be checked.
            dialog->close();
        });
        nv::runFindingsDialog(nullptr, QStringLiteral("Die Datenmengen haben 1 Hinweis:"),
                              {{QStringLiteral("/daten/a/betrDat.txt"), 3, QStringLiteral("7"), QStringLiteral("2"),
                                QStringLiteral("Das Ende liegt vor dem Beginn.")}});
        QVERIFY2(seen.first == 0, qPrintable(seen.second));
        // This also catches a walk that never took place: seen would then still hold 0 and an
        // empty dump, which passes the check above.
        QVERIFY(seen.second.contains(QStringLiteral("push button | Trotzdem zusammenführen")));
    }
};

QTEST_MAIN(TestAccessibleTree)
#include "test_accessibleTree.moc"
