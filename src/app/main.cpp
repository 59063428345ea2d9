#include <QApplication>
#include <clocale>

#include "app/commandLine.h"
#include "gui/frmMenu.h"
#include "base/moMain.h"
#include "gui/uiSeam.h"
#include "gui/windowStyle.h"

int main(int argc, char* argv[]) {
    // With arguments the program works on the command line, without windows.
    if (argc > 1) return nv::runCommandLine(argc, argv);
    QApplication app(argc, argv);
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    // The program speaks German, Qt's own dialogs included.
    nv::useGermanQtTexts();
    nv::style::useMetricCompatibleFonts();
    nv::initSharedState();
    nv::openMainMenu();
    return app.exec();
}
