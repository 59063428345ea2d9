#include <QApplication>
#include <clocale>

#include "app/commandLine.h"
#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"
#include "platform/stopRequest.h"

int main(int argc, char* argv[]) {
    // SIGINT, SIGTERM and SIGHUP stop a merge or an export at its next block,
    // which takes its unfinished result away, and then end the program.
    nv::installStopHandlers();
    // With arguments the program works on the command line, without windows.
    if (argc > 1) return nv::runCommandLine(argc, argv);
    // Judged before Qt, which would end the program with messages of its own.
    if (!nv::displayAvailable()) return nv::refuseWithoutDisplay();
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
