#pragma once
// The program's command line: merge and export on the same engine as the
// windows, without a display. Exit status 0 on success, 1 when an input was
// refused, 2 on wrong usage.

namespace nv {

// Runs the command given by the arguments (there is at least one) and returns
// the exit status.
int runCommandLine(int argc, char* argv[]);

}  // namespace nv
