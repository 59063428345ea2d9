// The module of what the command line learns through Qt Core: the documents
// folder and today's date, and the desktop's opener (cli/desktopModule.h).
#include <QCoreApplication>
#include <clocale>
#include <type_traits>

#include "app/moduleEntry.h"
#include "cli/desktopModule.h"
#include "host/desktopOpen.h"
#include "host/programContext.h"

namespace {

// Qt's event loop, which the opener waits in, needs an application; made once.
void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "Norvakel_mergeTool";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives as long as the program
    // Qt takes the user's locale again; numbers in written files must not follow it.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace

NV_MODULE_ENTRY void nvRunContext(nv::RunContext* context) {
    ensureApplication();
    *context = nv::runContext();
}

NV_MODULE_ENTRY bool nvOpenWithDesktop(const std::filesystem::path* document) {
    ensureApplication();
    return nv::openWithDesktop(nv::toQString(*document));
}

static_assert(std::is_same_v<decltype(&nvRunContext), nv::cli::DesktopRunContext>);
static_assert(std::is_same_v<decltype(&nvOpenWithDesktop), nv::cli::DesktopOpenWithDesktop>);
