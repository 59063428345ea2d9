#pragma once
// The program's own modules (shared libraries): the windows, and what the
// command line learns through Qt Core. A module is looked for in the program's
// folder only, never in the working directory or a search path: beside the
// program (the build, the Windows folder) and, on Linux, where the install
// puts it, seen from the program's folder (lib/<arch>/norvakel-mergetool).

#include <filesystem>
#include <string>

namespace nv {

struct ProgramModule {
    void* handle = nullptr;          // nullptr when it could not be loaded
    std::filesystem::path file;      // where it was looked for
    bool missing = false;            // no file of that name where it was looked for
    std::string failure;             // the system's reason when it could not be loaded
};

// Loads the module of that name ("norvakel_windows": libnorvakel_windows.so,
// norvakel_windows.dll); a second call finds the one loaded before.
ProgramModule loadProgramModule(const std::string& name);

// The module's function of that name; nullptr, with module.failure set, when it has none.
void* moduleEntry(ProgramModule& module, const char* name);

}  // namespace nv
