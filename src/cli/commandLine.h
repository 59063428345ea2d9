#pragma once
// The program's command line: merge and export on the same engine as the
// windows, without a display. Exit status 0 on success, 1 when an input was
// refused or the output could not be written, 2 on wrong usage, 128 + the
// signal's number when a signal stopped the run.

namespace nv {

// Runs the command given by the arguments (there is at least one) and returns
// the exit status.
int runCommandLine(int argc, char* argv[]);

// Whether the windows have a display to appear on: on Linux DISPLAY or
// WAYLAND_DISPLAY names one, or QT_QPA_PLATFORM names a platform that needs
// none (offscreen, minimal, ...). On Windows there is always one.
bool displayAvailable();

// Says on standard error that there is no display and that the program then
// works only with a command; returns the exit status of wrong usage, 2.
int refuseWithoutDisplay();

}  // namespace nv
