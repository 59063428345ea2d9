// Stop requests on Windows: the console's Ctrl-C, Ctrl-Break and closing
// reach a console control handler, SIGINT and SIGTERM raised inside the
// process reach a C signal handler; both only note the request. Windows has
// no descriptor for an event loop to wait on: the windows poll stopSignal().
#include "platform/stopRequest.h"

#include <atomic>
#include <csignal>

#include <windows.h>

namespace nv {

namespace {

std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The console window was closed: as a closed terminal on POSIX systems, where
// SIGHUP has the number 1. Windows' C library has no SIGHUP.
constexpr int hangup = 1;

extern "C" void onSignal(int signal) {
    requestStop(signal);
    // Windows' C library resets the handler before calling it.
    std::signal(signal, onSignal);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: requestStop(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: requestStop(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        requestStop(event == CTRL_CLOSE_EVENT ? hangup : SIGTERM);
        // The system ends the process as soon as this handler returns (and a
        // few seconds later in any case). It waits here, on its own thread,
        // while the program stops its work and takes its staging folder away;
        // the program's end then ends this thread too.
        Sleep(INFINITE);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void installStopHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    for (const int s : {SIGINT, SIGTERM})
        if (std::signal(s, onSignal) == SIG_IGN) std::signal(s, SIG_IGN);
}

int stopSignal() { return requested.load(std::memory_order_relaxed); }

void requestStop(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);
}

void withdrawStopRequest() { requested = 0; }

int stopNotifier() { return -1; }

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    case hangup: return "SIGHUP";
    default: return std::to_string(signal);
    }
}

}  // namespace nv
