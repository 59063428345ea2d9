#include "app/windowsModule.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "base/pathText.h"
#include "cli/output.h"
#include "platform/platformFiles.h"
#include "platform/stopRequest.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// Where the module may stand: beside the program (the build and the Windows
// folder), and where the Linux install puts it, seen from the program's folder.
std::vector<fs::path> modulePlaces(const fs::path& folder) {
    std::vector<fs::path> places{folder / NV_WINDOWS_MODULE};
#ifdef NV_WINDOWS_MODULE_INSTALLED
    places.push_back((folder / NV_WINDOWS_MODULE_INSTALLED / NV_WINDOWS_MODULE).lexically_normal());
#endif
    return places;
}

int refuseWithoutModule(const fs::path& module, const std::string& reason) {
    cli::printLines(stderr, std::string(cli::program) + ": Die Fenster lassen sich nicht öffnen: " +
                                displayPath(module) + " kann nicht geladen werden (" + reason +
                                ").\rMit einem Befehl arbeitet das Programm ohne Fenster, siehe „" +
                                std::string(cli::program) + " --help“.");
    return cli::WrongUsage;
}

#ifdef _WIN32
std::string lastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : L"Fehler " + std::to_wstring(code);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.')) wide.pop_back();
    return displayPath(fs::path(wide));
}
#endif

}  // namespace

int openWindowsFromModule(int argc, char* argv[]) {
    const fs::path folder = executableFolder();
    const std::vector<fs::path> places = modulePlaces(folder);
    fs::path module = places.front();
    for (const fs::path& place : places) {
        std::error_code ec;
        if (fs::exists(place, ec)) {
            module = place;
            break;
        }
    }
#ifdef _WIN32
    // The full path: its folder, the program's, is where Windows looks for
    // the Qt libraries it needs.
    HMODULE handle = LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) return refuseWithoutModule(module, lastErrorText());
    const auto open = reinterpret_cast<OpenWindows>(reinterpret_cast<void*>(GetProcAddress(handle, openWindowsName)));
    if (open == nullptr) return refuseWithoutModule(module, lastErrorText());
#else
    void* handle = folder.empty() ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return refuseWithoutModule(module, why != nullptr ? why : "unbekannter Fehler");
    }
    const auto open = reinterpret_cast<OpenWindows>(dlsym(handle, openWindowsName));
    if (open == nullptr) return refuseWithoutModule(module, "kein Einstieg der Fenster");
#endif
    // The module keeps a stop request of its own; one noted here is handed over.
    return open(argc, argv, &stopSignal);
}

}  // namespace nv
