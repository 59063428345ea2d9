/*
 * Reaches the two services that need Qt through function pointers into a module loaded at run
 * time. Both public functions look up their entry by name in one shared module object; a failed
 * load or lookup arrives as a null pointer, which they turn into nullopt or false.
 */
#include "cli/desktop.h"

#include <string>

#include "base/pathText.h"
#include "cli/desktopModule.h"
#include "cli/output.h"
#include "platform/programModule.h"

namespace nv::cli {

namespace {

// The module, loaded once; standard error tells once when it cannot be.
ProgramModule& desktopModule() {
    static ProgramModule module = [] {
        ProgramModule loaded = loadProgramModule(desktopModuleName);
        if (loaded.handle == nullptr) refuseWithoutModule(loaded);
        return loaded;
    }();
    return module;
}

template <typename Entry>
Entry entry(const char* name) {
    ProgramModule& module = desktopModule();
    // The failed load was reported when it happened, so later lookups stay silent.
    if (module.handle == nullptr) return nullptr;
    void* found = moduleEntry(module, name);
    // A module that lacks the entry is reported at each lookup instead.
    if (found == nullptr) refuseWithoutModule(module);
    // Nothing checks the cast: Entry must match the signature the module defines under name.
    return reinterpret_cast<Entry>(found);
}

}  // namespace

void refuseWithoutModule(const ProgramModule& module) {
    const std::string file = displayPath(module.file);
    printLines(stderr, std::string(program) + (module.missing ? ": Ein Teil des Programms fehlt: " + file
                                                             : ": Ein Teil des Programms kann nicht geladen werden: " +
                                                                   file + "\r" + module.failure) +
                           "\rDas Programm muss neu installiert werden.");
}

std::optional<RunContext> desktopRunContext() {
    const auto fill = entry<DesktopRunContext>(desktopRunContextName);
    if (fill == nullptr) return std::nullopt;
    RunContext context;
    fill(&context);
    return context;
}

bool openWithDesktop(const std::filesystem::path& document) {
    const auto open = entry<DesktopOpenWithDesktop>(desktopOpenWithDesktopName);
    return open != nullptr && open(&document);
}

}  // namespace nv::cli
