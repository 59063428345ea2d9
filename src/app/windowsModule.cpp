#include "app/windowsModule.h"

#include "cli/desktopModule.h"
#include "cli/output.h"
#include "platform/programModule.h"
#include "platform/stopRequest.h"

namespace nv {

int openWindowsFromModule(int argc, char* argv[]) {
    ProgramModule module = loadProgramModule("norvakel_windows");
    const auto open = reinterpret_cast<OpenWindows>(moduleEntry(module, openWindowsName));
    if (open == nullptr) {
        cli::refuseWithoutModule(module);
        return cli::WrongUsage;
    }
    // The module keeps a stop request of its own; one noted here is handed over.
    return open(argc, argv, &stopSignal);
}

}  // namespace nv
