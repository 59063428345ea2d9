#pragma once
// The entries of the program's module norvakel_desktop, which holds what the
// command line learns through Qt Core (src/app/desktopEntry.cpp defines them).

#include <filesystem>

#include "jobs/runContext.h"

namespace nv {
struct ProgramModule;
}

namespace nv::cli {

inline constexpr const char* desktopModuleName = "norvakel_desktop";

// Fills in the program's folder, the documents folder and today's date.
using DesktopRunContext = void (*)(RunContext* context);
inline constexpr const char* desktopRunContextName = "nvRunContext";

// Hands a finished document to the desktop's opener; false when it did not open it.
using DesktopOpenWithDesktop = bool (*)(const std::filesystem::path* document);
inline constexpr const char* desktopOpenWithDesktopName = "nvOpenWithDesktop";

// Says on standard error that a module of the program is missing or cannot
// be loaded, and why.
void refuseWithoutModule(const ProgramModule& module);

}  // namespace nv::cli
