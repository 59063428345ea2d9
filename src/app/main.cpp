#include <clocale>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/windowsModule.h"
#include "cli/commandLine.h"
#include "platform/stopRequest.h"

int main(int argc, char* argv[]) {
#ifdef __GLIBC__
    // The threads share one arena of the C library's allocator. An arena of a
    // thread's own reserves 64 MB of address space, and a thread that cannot
    // have one or grow it fails even small allocations, one of which, the
    // registration of a thread_local's destructor, ends the program instead
    // of failing. Exports measured as fast with one arena.
    mallopt(M_ARENA_MAX, 1);
#endif
    // SIGINT, SIGTERM and SIGHUP stop a merge or an export at its next block,
    // which takes its unfinished result away, and then end the program.
    nv::installStopHandlers();
    // With arguments the program works on the command line, without windows.
    if (argc > 1) return nv::runCommandLine(argc, argv);
    // Judged before Qt, which would end the program with messages of its own.
    if (!nv::displayAvailable()) return nv::refuseWithoutDisplay();
    return nv::openWindowsFromModule(argc, argv);
}
