/*
 * Turns the noted signal number into a failure to hand back and an exit status, such as 143 for
 * signal 15 (SIGTERM).
 */
#include "platform/stopRequest.h"

namespace nv {

std::optional<Failure> stopFailure() {
    const int signal = stopSignal();
    if (signal == 0) return std::nullopt;
    return Failure{{}, 0,
                   "Abgebrochen: Das Programm wurde beendet (Signal " + signalName(signal) +
                       "); es wurde nichts verändert.",
                   Failure::Kind::Interrupted};
}

int stoppedExitStatus() { return 128 + stopSignal(); }

}  // namespace nv
