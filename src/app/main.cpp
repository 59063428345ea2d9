#include <QApplication>
#include <clocale>

#include "app/ui/frmMenu.h"
#include "base/moMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    nv::initSharedState();
    nv::openMainMenu();
    return app.exec();
}
