#pragma once
// What a command learns through Qt Core: the user's documents folder and
// today's date for a merge's or an export's result folder, and the desktop's
// opener for a finished workbook. They come from the program's module
// norvakel_desktop (src/app/desktopEntry.cpp), loaded from the program's folder the
// first time a command needs them, so that the other commands start without
// Qt.

#include <filesystem>
#include <optional>

#include "jobs/runContext.h"

namespace nv::cli {

// The program's folder, the documents folder and today's date, as
// host/programContext.h gives them; nothing when the module cannot be loaded,
// which standard error then tells.
std::optional<RunContext> desktopRunContext();

// Hands document to the desktop's opener (host/desktopOpen.h); false when it
// did not open it or the module cannot be loaded.
bool openWithDesktop(const std::filesystem::path& document);

}  // namespace nv::cli
