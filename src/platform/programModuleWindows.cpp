#include "platform/programModule.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <system_error>

#include "base/failure.h"
#include "base/pathText.h"
#include "platform/platformFiles.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// The system's words for the last error, without the full stop at their end.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : L"Fehler " + std::to_wstring(code);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.')) wide.pop_back();
    return displayPath(fs::path(wide));
}

}  // namespace

ProgramModule loadProgramModule(const std::string& name) {
    ProgramModule module;
    const fs::path folder = executableFolder();
    module.file = folder / (name + ".dll");
    std::error_code ec;
    if (folder.empty() || !fs::exists(module.file, ec)) {
        module.missing = true;
        return module;
    }
    // By its full path; the libraries it needs are looked for in its folder,
    // the program's, and in the system's folders only, never in the working
    // directory or along PATH.
    module.handle =
        LoadLibraryExW(module.file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module.handle == nullptr) module.failure = lastErrorText();
    return module;
}

void* moduleEntry(ProgramModule& module, const char* name) {
    if (module.handle == nullptr) return nullptr;
    void* entry = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.handle), name));
    if (entry == nullptr) module.failure = lastErrorText();
    return entry;
}

}  // namespace nv
