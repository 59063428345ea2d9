#pragma once
// A request from outside to end the program: SIGINT (Ctrl-C), SIGTERM (a
// desktop logging out, a service manager), SIGHUP (a terminal closed); on
// Windows the console's Ctrl-C, Ctrl-Break and closing. The handlers only
// note the signal's number. The engine looks at the note at every block it
// reads or writes and in its long loops, and stops there with a Failure of
// kind Interrupted: the run's staging folder then goes with the run, and
// nothing half-written is left behind. The command line and the windows end
// the program afterwards with the exit status 128 + the signal's number.
//
// stopRequestPosix.cpp and stopRequestWindows.cpp install the handlers;
// stopRequest.cpp words the failure.

#include <optional>
#include <string>

#include "base/failure.h"

namespace nv {

// Installs the handlers; a second call does nothing. A signal that the
// program was started with ignored (nohup) stays ignored. On POSIX systems a
// write to a pipe whose reader has gone then fails with EPIPE instead of
// ending the program.
void installStopHandlers();

// The number of the signal that asked the program to end; 0 while none has.
int stopSignal();

// Notes a request, as the handlers do; only the first one counts.
// Async-signal-safe.
void requestStop(int signal);

// For tests: forgets a request.
void withdrawStopRequest();

// A descriptor that becomes readable once a request has come, so that an
// event loop waiting for input notices it; -1 where the system has none
// (Windows), and before the handlers are installed.
int stopNotifier();

// The signal's name as the system calls it ("SIGTERM"); its number when it
// has no name here.
std::string signalName(int signal);

// The failure with which the work stops once a request has come; nothing
// while none has. Its reason is the whole message: the program was ended and
// nothing was changed.
std::optional<Failure> stopFailure();

// The exit status of a program ended by a request: 128 + the signal's number.
int stoppedExitStatus();

}  // namespace nv
