// Stop requests on POSIX systems: SIGINT, SIGTERM and SIGHUP are caught by a
// handler that notes the signal's number and writes one byte into a pipe of
// its own (the self-pipe), which an event loop can wait on.
#include "platform/stopRequest.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace nv {

namespace {

// Both are touched by the handler: lock-free atomics are async-signal-safe.
std::atomic<int> requested{0};
std::atomic<int> notifyRead{-1}, notifyWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onStopSignal(int signal) { requestStop(signal); }

// Catching SIGPIPE, rather than ignoring it, turns a write to a pipe whose
// reader has gone into the error EPIPE, while a program started from here
// (the desktop's opener) still gets the default action.
extern "C" void onBrokenPipe(int) {}

// Catches signal with handler unless the program was started with it ignored.
void catchSignal(int signal, void (*handler)(int), bool respectIgnored) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int s : stopSignals) sigaddset(&action.sa_mask, s);
    // System calls that a signal interrupts go on, so that no read or write
    // of the program fails with EINTR; a waiting event loop wakes through the pipe.
    action.sa_flags = SA_RESTART;
    struct sigaction before {};
    if (respectIgnored && ::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void installStopHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        notifyRead = fds[0];
        notifyWrite = fds[1];
    }
    for (const int s : stopSignals) catchSignal(s, onStopSignal, true);
    catchSignal(SIGPIPE, onBrokenPipe, false);
}

int stopSignal() { return requested.load(std::memory_order_relaxed); }

void requestStop(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    if (const int fd = notifyWrite.load(); fd >= 0) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(fd, &byte, 1);  // a full pipe has told already
        errno = saved;
    }
}

void withdrawStopRequest() { requested = 0; }

int stopNotifier() { return notifyRead.load(); }

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(signal);
    }
}

}  // namespace nv
