// The windows' module: the main menu and every window it leads to.
#include <QApplication>
#include <clocale>
#include <type_traits>

#include "app/moduleEntry.h"
#include "app/windowsModule.h"
#include "base/moMain.h"
#include "gui/frmMenu.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "platform/stopRequest.h"

NV_MODULE_ENTRY int nvOpenWindows(int argc, char* argv[], int (*stopSoFar)()) {
    // The module has its own note of a stop request: its handlers take over
    // from the program's, and a signal the program noted before counts here.
    nv::installStopHandlers();
    if (const int signal = stopSoFar(); signal != 0) nv::requestStop(signal);
    QApplication app(argc, argv);
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    // The program speaks German, Qt's own dialogs included.
    nv::useGermanQtTexts();
    nv::style::useMetricCompatibleFonts();
    nv::initSharedState();
    nv::quitWhenAskedToStop();
    nv::openMainMenu();
    return app.exec();
}

static_assert(std::is_same_v<decltype(&nvOpenWindows), nv::OpenWindows>);
