/*
 * Opens a shared library at a path built from the program's folder and looks up functions in it,
 * keeping errors as text.
 */
#include "platform/programModule.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/platformFiles.h"

namespace nv {

namespace fs = std::filesystem;

ProgramModule loadProgramModule(const std::string& name) {
    ProgramModule module;
    const fs::path folder = executableFolder();
    const std::string file = "lib" + name + ".so";
    module.file = folder / file;
    std::error_code ec;
#ifdef NV_MODULES_INSTALLED
    // The installed file is taken only when none lies beside the program.
    if (const fs::path installed = (folder / NV_MODULES_INSTALLED / file).lexically_normal();
        !fs::exists(module.file, ec) && fs::exists(installed, ec))
        module.file = installed;
#endif
    // With an empty folder the path can be a bare name, which dlopen would look up along its
    // search path.
    if (folder.empty() || !fs::exists(module.file, ec)) {
        module.missing = true;
        return module;
    }
    // RTLD_NOW: unresolved functions fail here, not at their first call.
    module.handle = dlopen(module.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr) {
        const char* why = dlerror();
        module.failure = why != nullptr ? why : "unbekannter Fehler";
    }
    return module;
}

void* moduleEntry(ProgramModule& module, const char* name) {
    if (module.handle == nullptr) return nullptr;
    void* entry = dlsym(module.handle, name);
    if (entry == nullptr) module.failure = std::string("ohne ") + name;
    return entry;
}

}  // namespace nv
