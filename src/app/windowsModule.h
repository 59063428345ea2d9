#pragma once
// The windows stand in a module of the program's own (libnorvakel_windows.so,
// norvakel_windows.dll; see platform/programModule.h), so that a command runs
// without loading Qt's libraries for windows.

namespace nv {

// The windows' entry in the module: it opens the main menu and returns the
// exit status once the last window closes. stopSoFar tells of a signal that
// came before the module took over the handlers.
using OpenWindows = int (*)(int argc, char* argv[], int (*stopSoFar)());
inline constexpr const char* openWindowsName = "nvOpenWindows";

// Loads the module and opens the windows; when the module is missing or
// cannot be loaded, standard error says so, with the exit status of the
// program without a display, 2.
int openWindowsFromModule(int argc, char* argv[]);

}  // namespace nv
