// The windows as a user finds them on a real X display under openbox, on
// small screens at high scales: every control on the screen, the buttons the
// windows ask the window manager for, and the message that nothing opened the
// workbook closed by Return, by Escape and by a click. Started by CMake under
// its own xvfb-run, once per screen size and scale (QT_SCALE_FACTOR).

#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "base/moMain.h"
#include "dataSetGenerator.h"
#include "gui/frmMenu.h"
#include "gui/frmMergeMenue.h"
#include "gui/frmZuExcel.h"
#include "host/programContext.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;

namespace {

// The real message boxes, but no program that opens a workbook.
class NoOpener final : public nv::UiSeam {
public:
    NoOpener() : real_(nv::ui()) { nv::installUi(this); }
    ~NoOpener() override { nv::installUi(nullptr); }
    void showMessage(QWidget* parent, Icon icon, const QString& text) override { real_.showMessage(parent, icon, text); }
    // Answers the file dialog from files, first to last.
    QString chooseFileToOpen(QWidget*, const QString&, const QStringList&, const QString&) override {
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QStringList files;
    bool openDocument(const QString&) override { return opens; }
    bool opens = false;

private:
    nv::UiSeam& real_;
};

// What xprop reads of a window's property, e.g. "0x3, 0x24, 0x1a, 0x0, 0x0".
QString xProperty(const QWidget* window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), QString::fromLatin1(name)});
    xprop.waitForFinished(10000);
    return QString::fromUtf8(xprop.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
}

void xdotool(const QStringList& arguments) {
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

void save(QWidget* window, const QString& name) {
    const QByteArray shots = qgetenv("NV_SCREENSHOT_DIR");
    if (shots.isEmpty()) return;
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QString::fromLocal8Bit(shots) + QStringLiteral("/%1-%2.png").arg(name, qEnvironmentVariable("QT_SCALE_FACTOR", "1"))});
    (void)window;
}

}  // namespace

class TestWindowsOnScreen : public QObject {
    Q_OBJECT

    QProcess openbox;
    std::unique_ptr<nv::test::TempFolder> dir;
    nv::DataSetFiles set;

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X display");
        nv::useGermanQtTexts();
        nv::style::useMetricCompatibleFonts();
        nv::initSharedState();
        openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(openbox.waitForStarted(), "openbox is not installed");
        QTest::qWait(1500);  // until it manages the screen
        dir = std::make_unique<nv::test::TempFolder>();
        QVERIFY(!nv::generateDataSet(dir->path() / "set", {.clients = 20, .seed = 3}));
        set = {dir->path() / "set" / "kernDat.txt", dir->path() / "set" / "betrDat.txt", dir->path() / "set" / "diagDat.txt"};
        fs::create_directories(dir->path() / "prog");
        nv::fixProgramFolder(dir->path() / "prog");
    }

    void cleanupTestCase() {
        nv::fixProgramFolder(std::nullopt);
        openbox.terminate();
        openbox.waitForFinished(5000);
        dir.reset();
    }

    // The merge window, frame and title bar included, lies inside the screen's
    // free area, and so does every control; it asks for a close box only.
    void theMergeWindowIsWhollyOnTheScreen() {
        QPointer<nv::frmMergeMenü> window = nv::openMergeWindow({});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(500);  // until the frame is known
        const QRect area = window->screen()->availableGeometry();
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())
                                .arg(area.width()).arg(area.height())));
        QVERIFY(window->frameGeometry().top() < window->geometry().top());  // a title bar above the client area
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(area.contains(onScreen(child)), qPrintable(child->objectName()));
        // Motif hints: resize (the size hints fix the size), move and close;
        // border, resize handle, title and window menu; no minimise or maximise.
        QCOMPARE(xProperty(window, "_MOTIF_WM_HINTS"), QStringLiteral("0x3, 0x26, 0x1e, 0x0, 0x0"));
        const QString actions = xProperty(window, "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(!actions.contains("MAXIMIZE") && !actions.contains("RESIZE"), qPrintable(actions));
        save(window, QStringLiteral("frmMergeMenue"));
        window->close();
    }

    // The findings before a merge: the list lies wholly on the screen with its
    // two buttons, and Escape stops the merge.
    void theFindingsBeforeAMergeAreOnTheScreenAndEscapeStops() {
        QList<nv::FindingRow> rows;
        for (int i = 1; i <= 40; ++i)
            rows.push_back({QStringLiteral("/daten/Beratungsstelle Süd/betrDat.txt"), qulonglong(i), QString::number(i),
                            QString::number(1000 + i),
                            QStringLiteral("Betreuung hat keinen Eintrag in diagDat und fehlt daher in „Auswertung“")});
        bool shown = false, onScreenWhole = false;
        QTimer poll;
        poll.setInterval(50);
        QElapsedTimer since, pressed;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
            if (!since.isValid()) since.start();
            // Until the window manager has framed it and given it the focus (longer on a busy machine).
            const bool framed = modal->frameGeometry().top() < modal->geometry().top();
            if (since.elapsed() < 500 || (!framed && since.elapsed() < 5000)) return;
            if (!shown) {
                const QRect area = modal->screen()->availableGeometry();
                bool whole = area.contains(modal->frameGeometry());
                for (QPushButton* button : modal->findChildren<QPushButton*>())
                    whole = whole && area.contains(onScreen(button));
                // A window manager slowed by a busy machine may still be placing it: looked at again until
                // it lies whole on the screen or 5 s have passed.
                if (!whole && since.elapsed() < 5000) return;
                shown = true;
                onScreenWhole = whole;
                save(modal, QStringLiteral("findingsBeforeMerge"));
            }
            // Escape again, the list made active first, should the first have gone elsewhere.
            if (pressed.isValid() && pressed.elapsed() < 1000) return;
            if (pressed.isValid()) modal->activateWindow();
            xdotool({"key", "Escape"});
            pressed.start();
        });
        poll.start();
        const bool goOn = nv::ui().confirmFindings(
            nullptr, QStringLiteral("Die Datenmengen haben 40 Hinweise:\rDatenmenge 2: 40 Hinweise (/daten/Beratungsstelle Süd)"),
            rows);
        poll.stop();
        QVERIFY2(shown, "the findings were never shown");
        QVERIFY(onScreenWhole);
        QVERIFY2(!goOn, "Escape stops the merge");
    }

    // Minimised by the window manager, which offers it whatever the window
    // asks, the main menu comes back at once.
    void theMainMenuCannotBeLostByMinimising() {
        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::qWait(300);
        xdotool({"windowminimize", QString::number(menu->winId())});
        QTest::qWait(1000);
        QVERIFY(!menu->isMinimized());
        QVERIFY(menu->windowHandle()->isExposed());
        QVERIFY2(!xProperty(menu, "_NET_WM_STATE").contains("HIDDEN"), qPrintable(xProperty(menu, "_NET_WM_STATE")));
        menu->close();
    }

    // The message that no program opened the workbook comes after the
    // export's work and takes the user's key or click.
    void theNoOpenerMessageCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("click on OK") << "click";
    }
    void theNoOpenerMessageCloses() {
        QFETCH(QString, how);
        NoOpener seam;
        nv::frmZuExcel window;
        window.dataSet = set;
        QPointer<QMessageBox> box;
        bool boxShown = false, closedByUser = false, fertigByEscape = false;
        QString exportHints;
        enum { waitForBox, waitForBoxGone, waitForFertig, waitForWindowGone } state = waitForBox;
        QElapsedTimer since;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            auto* fertig = window.findChild<QPushButton*>("cmdFertig");
            switch (state) {
            case waitForBox:
                if (!modal || !modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
                if (!since.isValid()) since.start();
                if (since.elapsed() < 500) return;  // until the window manager has given it the focus
                box = modal;
                boxShown = true;
                exportHints = xProperty(&window, "_MOTIF_WM_HINTS");
                save(box, QStringLiteral("noOpenerMessage"));
                if (how == QLatin1String("click")) {
                    // xdotool counts the screen's own pixels, Qt scaled ones.
                    const QPoint ok = onScreen(box->button(QMessageBox::Ok)).center() * box->devicePixelRatio();
                    xdotool({"mousemove", QString::number(ok.x()), QString::number(ok.y()), "click", "1"});
                } else {
                    xdotool({"key", how});
                }
                since.restart();
                state = waitForBoxGone;
                return;
            case waitForBoxGone:
                if (box && box->isVisible() && since.elapsed() < 3000) return;
                closedByUser = !box || !box->isVisible();
                if (box && box->isVisible()) box->done(0);  // ends the test instead of hanging it
                state = waitForFertig;
                return;
            case waitForFertig:
                if (!fertig->isVisible() || QApplication::activeModalWidget() != &window) return;
                if (!window.isActiveWindow()) {
                    window.activateWindow();
                    return;
                }
                save(&window, QStringLiteral("frmZuExcel-fertig"));
                xdotool({"key", "Escape"});
                since.restart();
                state = waitForWindowGone;
                return;
            case waitForWindowGone:
                if (window.isVisible() && since.elapsed() < 3000) return;
                if (window.isVisible()) window.reject();
                poll.stop();
                return;
            }
        });
        poll.start();
        fertigByEscape = window.exec() == QDialog::Accepted;
        QVERIFY2(boxShown, "no message was shown");
        QVERIFY2(closedByUser, qPrintable(how + " did not close the message"));
        QVERIFY2(fertigByEscape, "Escape did not close the finished export window");
        QCOMPARE(exportHints, QStringLiteral("0x1, 0x6, 0x0, 0x0, 0x0"));  // may be moved, no close box
    }

    // Through the main menu, as a user goes: the data set picked, the export
    // done, Escape in the finished export window returns to the main menu.
    void escapeInTheFinishedExportWindowLeadsBackToTheMenu_data() {
        QTest::addColumn<bool>("opens");
        QTest::newRow("the workbook opened") << true;
        QTest::newRow("after the message that nothing opened it") << false;
    }
    void escapeInTheFinishedExportWindowLeadsBackToTheMenu() {
        QFETCH(bool, opens);
        NoOpener seam;
        seam.opens = opens;
        for (const fs::path& file : {set.betrDat, set.diagDat, set.kernDat}) seam.files << nv::toQString(file);
        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QPointer<QWidget> exportWindow;
        bool escapeSent = false, closedByEscape = false;
        QElapsedTimer since;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (escapeSent) {
                closedByEscape = !exportWindow || !exportWindow->isVisible();
                if (!closedByEscape && since.elapsed() < 3000) return;
                if (!closedByEscape) exportWindow->findChild<QPushButton*>("cmdFertig")->click();  // ends the test
                poll.stop();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (modal->objectName() == QStringLiteral("frmDatmengeAuswählen") && !seam.files.isEmpty()) {
                for (int i = 0; i < 3; ++i)
                    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdDateiauswahl%1").arg(i)), Qt::LeftButton);
                QTest::mouseClick(modal->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->windowHandle()->isExposed()) {
                if (!since.isValid()) since.start();
                if (since.elapsed() < 500) return;  // until the window manager has given it the focus
                xdotool({"key", "Return"});
                since.invalidate();
            } else if (modal->objectName() == QStringLiteral("frmZuExcel") && !escapeSent
                       && modal->findChild<QPushButton*>("cmdFertig")->isVisible()) {
                if (!since.isValid()) since.start();
                if (since.elapsed() < 500) return;  // until the window manager has settled the focus
                exportWindow = modal;
                xdotool({"key", "Escape"});
                escapeSent = true;
                since.restart();
            }
        });
        poll.start();
        QTest::mouseClick(menu->findChild<QPushButton*>("cmdExcel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!poll.isActive(), 60000);
        QVERIFY2(closedByEscape, "Escape did not close the finished export window");
        QVERIFY(menu && menu->isVisible());
        menu->close();
    }
};

QTEST_MAIN(TestWindowsOnScreen)
#include "test_windowsOnScreen.moc"
