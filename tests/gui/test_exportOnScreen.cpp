// The export window on a real X display, as a user sees it: another process
// grabs the screen again and again while an export of 60,000 clients runs
// (long enough for several grabs on a fast machine too), with no window
// manager and with openbox. Started by CMake under its own
// xvfb-run, so it never touches the user's desktop.

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QFileInfo>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "host/programContext.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "dataSetGenerator.h"
#include "support/fakeUi.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Grabs the whole screen with ImageMagick's import, one picture after the
// other, from its own thread while the windows' thread is busy exporting.
class ScreenGrabber {
public:
    struct Grab {
        QString file;
        Clock::time_point begun, ended;
    };

    explicit ScreenGrabber(fs::path folder) : folder_(std::move(folder)) {
        thread_ = std::thread([this] {
            for (int n = 0; !stop_; ++n) {
                Grab grab{nv::toQString(folder_ / ("grab-" + std::to_string(n) + ".png")), Clock::now(), {}};
                const std::string command = "import -window root '" + grab.file.toStdString() + "' 2>/dev/null";
                if (std::system(command.c_str()) != 0) continue;
                grab.ended = Clock::now();
                grabs_.push_back(grab);
            }
        });
    }
    ~ScreenGrabber() { stop(); }

    std::vector<Grab> stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return grabs_;
    }

private:
    fs::path folder_;
    std::atomic<bool> stop_{false};
    std::vector<Grab> grabs_;
    std::thread thread_;
};

bool near(QRgb pixel, QColor colour, int tolerance) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Where a child widget lies on the screen.
QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

class TestExportOnScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<nv::test::TempFolder> dir;
    std::array<QString, 3> files;  // betrDat, diagDat, kernDat

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X display");
        nv::useGermanQtTexts();
        nv::style::useMetricCompatibleFonts();
        nv::initSharedState();
        dir = std::make_unique<nv::test::TempFolder>();
        QVERIFY(!nv::generateDataSet(dir->path() / "set", {.clients = 60000, .seed = 9}));
        const char* names[] = {"betrDat.txt", "diagDat.txt", "kernDat.txt"};
        for (std::size_t i = 0; i < 3; ++i) files[i] = nv::toQString(dir->path() / "set" / names[i]);
        fs::create_directories(dir->path() / "prog");
        nv::fixProgramFolder(dir->path() / "prog");
    }

    void cleanupTestCase() {
        nv::fixProgramFolder(std::nullopt);
        dir.reset();
    }

    void theExportIsPaintedWhileItRuns_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

    void theExportIsPaintedWhileItRuns() {
        QFETCH(bool, windowManager);
        QProcess openbox;
        if (windowManager) {
            openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            QVERIFY2(openbox.waitForStarted(), "openbox is not installed");
            QTest::qWait(1500);  // until it manages the screen
            QCOMPARE(openbox.state(), QProcess::Running);
        }
        nv::test::FakeUi fake;  // answers the file dialog; no opener is started
        const fs::path grabs = dir->path() / (windowManager ? "grabs-wm" : "grabs");
        fs::create_directories(grabs);

        QPointer<QWidget> menu = nv::openMainMenu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::qWait(300);

        // Everything the run shows, taken while it is on the screen.
        QPointer<QWidget> exportWindow;
        QRect windowRect, textRect, barRect, menuRect;
        bool transientForMenu = false;
        Clock::time_point finished = Clock::time_point::max();
        // The status and the bar as the windows' thread sees them while the workbook is written.
        QStringList writingStatuses;
        QList<int> writingBar;
        auto* poll = new QTimer(menu);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (modal->objectName() == QStringLiteral("frmDatmengeAuswählen")) {
                for (int i = 0; i < 3; ++i) {
                    fake.nextFiles.push_back(files[static_cast<std::size_t>(i)]);
                    QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("cmdDateiauswahl%1").arg(i)),
                                      Qt::LeftButton);
                }
                QTest::mouseClick(modal->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            } else if (modal->objectName() == QStringLiteral("frmZuExcel") && !exportWindow) {
                exportWindow = modal;
            } else if (modal == exportWindow && !modal->findChild<QPushButton*>("cmdFertig")->isVisible()) {
                const QString status = modal->findChild<QLabel*>("lblStatus")->text();
                if (status.startsWith(QStringLiteral("speichere ")) && !writingStatuses.contains(status)) {
                    writingStatuses << status;
                    writingBar << modal->findChild<QProgressBar*>("ProgressBar1")->value();
                }
            } else if (modal == exportWindow && modal->findChild<QPushButton*>("cmdFertig")->isVisible()) {
                poll->stop();
                windowRect = modal->geometry();
                textRect = onScreen(modal->findChild<QLabel*>("lblText"));
                barRect = onScreen(modal->findChild<QProgressBar*>("ProgressBar1"));
                menuRect = menu->geometry();
                transientForMenu = modal->windowHandle()->transientParent() == menu->windowHandle();
                QTest::keyClick(modal->findChild<QPushButton*>("cmdFertig"), Qt::Key_Return);
            }
        });
        poll->start();
        // The moment "Fertig" appears ends the run, whether or not the windows were serviced during it.
        qApp->installEventFilter(this);
        auto whenFinished = connect(this, &TestExportOnScreen::fertigShown, this, [&] { finished = Clock::now(); });

        ScreenGrabber grabber(grabs);
        QTest::qWait(400);
        const Clock::time_point clicked = Clock::now();
        QTest::mouseClick(menu->findChild<QPushButton*>("cmdExcel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!poll->isActive(), 120000);
        const auto taken = grabber.stop();
        qApp->removeEventFilter(this);
        disconnect(whenFinished);
        QVERIFY(fake.messages.isEmpty());
        QCOMPARE(fake.openedDocuments.size(), 1);
        QVERIFY(finished != Clock::time_point::max());

        // The grabs wholly inside the run, from the click to "Fertig".
        const QColor textColour(0x63, 0x63, 0xCC);
        const QColor menuBackground(0, 0, 64);
        int painted = 0;
        QList<int> barFill;
        std::optional<QRgb> groove;
        QStringList report;
        const QString keep = qEnvironmentVariable("NV_SCREENSHOT_DIR");  // to look at, when asked for
        for (const auto& grab : taken) {
            if (grab.begun < clicked || grab.ended > finished) continue;
            const QImage screen(grab.file);
            QVERIFY(!screen.isNull());
            if (!keep.isEmpty()) screen.save(keep + QStringLiteral("/export-") + QFileInfo(grab.file).fileName());
            const int black = countPixels(screen, windowRect, [](QRgb p) { return (p & 0xFFFFFF) == 0; });
            const int text = countPixels(screen, textRect, [&](QRgb p) { return near(p, textColour, 40); });
            const QRect menuOutside(menuRect.topLeft(), QSize(menuRect.width(), windowRect.top() - menuRect.top()));
            const int menuPainted = menuOutside.isEmpty()
                                        ? 1
                                        : countPixels(screen, menuOutside, [&](QRgb p) { return near(p, menuBackground, 8); });
            const bool windowPainted = black <= windowRect.width() * windowRect.height() / 20 && text >= 20 &&
                                       (windowRect.top() <= menuRect.top() || menuPainted > 0);
            // The bar's filled part differs in colour from its empty groove,
            // taken at the right end in the first painted grab, before the bar
            // is full (a grab from before the window was painted has no groove).
            const int row = barRect.center().y();
            if (!groove && windowPainted) groove = screen.pixel(barRect.right() - 3, row);
            int fill = 0;
            if (groove)
                for (int x = barRect.left() + 3; x < barRect.right() - 3; ++x)
                    fill += near(screen.pixel(x, row), QColor::fromRgb(*groove), 20) ? 0 : 1;
            report << QStringLiteral("%1: black %2, text %3, menu %4, bar %5")
                          .arg(QFileInfo(grab.file).fileName())
                          .arg(black)
                          .arg(text)
                          .arg(menuPainted)
                          .arg(fill);
            if (!windowPainted) continue;
            ++painted;
            barFill << fill;
        }
        qInfo().noquote() << report.join(QLatin1Char('\n'));
        QVERIFY2(painted >= 2, qPrintable(QStringLiteral("painted grabs during the run: %1").arg(painted)));
        QVERIFY2(barFill.last() > barFill.first(), "the bar did not move between the grabs");
        // While the workbook is written, the window is serviced: its status changes and its bar moves.
        QVERIFY2(writingStatuses.size() >= 2, qPrintable(writingStatuses.join(QLatin1Char('\n'))));
        QVERIFY2(writingBar.last() > writingBar.first(), qPrintable(writingStatuses.join(QLatin1Char('\n'))));
        // The middle of the window on the middle of the menu, and kept in front of it.
        QVERIFY2((windowRect.center() - menuRect.center()).manhattanLength() <= 1,
                 qPrintable(QStringLiteral("window centre %1,%2, menu centre %3,%4")
                                .arg(windowRect.center().x()).arg(windowRect.center().y())
                                .arg(menuRect.center().x()).arg(menuRect.center().y())));
        QVERIFY(transientForMenu);

        menu->close();
        if (windowManager) {
            openbox.terminate();
            openbox.waitForFinished(5000);
        }
    }

signals:
    void fertigShown();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->objectName() == QLatin1String("cmdFertig")) emit fertigShown();
        return QObject::eventFilter(watched, e);
    }
};

QTEST_MAIN(TestExportOnScreen)
#include "test_exportOnScreen.moc"
