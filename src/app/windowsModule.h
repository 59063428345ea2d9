#pragma once
// The windows stand in a module of their own (libnorvakel_windows.so,
// norvakel_windows.dll), so that a command runs without loading Qt's
// libraries for windows. Only the program's own folder is looked in, never
// the working directory or a search path.

namespace nv {

// The windows' entry in the module: it opens the main menu and returns the
// exit status once the last window closes. stopSoFar tells of a signal that
// came before the module took over the handlers.
using OpenWindows = int (*)(int argc, char* argv[], int (*stopSoFar)());
inline constexpr const char* openWindowsName = "nvOpenWindows";

// Loads the module from the program's folder and opens the windows; says on
// standard error when the module cannot be loaded, with the exit status of
// the program without a display, 2.
int openWindowsFromModule(int argc, char* argv[]);

}  // namespace nv
