// The console on Windows. Text is handed over as UTF-16, so that "Übersicht"
// shows right whatever the console's code page; a console learns the escape
// sequences of a terminal (virtual-terminal processing, Windows 10 and later)
// when the progress line first needs them, and one that cannot is cleared
// through the console's own calls.
#include "platform/console.h"

#include <cerrno>
#include <string>

#include <windows.h>
#include <shellapi.h>

#include <io.h>

namespace nv {

namespace {

// The console behind stream; null when it goes to a file, a pipe or a device.
HANDLE consoleOf(std::FILE* stream) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

// The text in UTF-16; bytes that are no UTF-8 become U+FFFD.
std::wstring utf16Of(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

bool writeConsole(HANDLE console, std::wstring_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD part = text.size() > 8192 ? 8192 : static_cast<DWORD>(text.size());
        if (!WriteConsoleW(console, text.data(), part, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

// Whether the console takes escape sequences, switching them on when it can.
bool takesEscapes(HANDLE console) {
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

}  // namespace

bool isTerminal(std::FILE* stream) { return consoleOf(stream) != nullptr; }

bool writeText(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = consoleOf(stream);
    if (!console) return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() && std::fflush(stream) == 0;
    // What the stream holds goes first, so that the order stays.
    return std::fflush(stream) == 0 && writeConsole(console, utf16Of(utf8));
}

void clearTerminalLine(std::FILE* stream) {
    const HANDLE console = consoleOf(stream);
    if (!console) return;
    std::fflush(stream);
    if (takesEscapes(console)) {
        writeConsole(console, L"\r\033[K");
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        writeConsole(console, L"\r");
        return;
    }
    const COORD start{0, info.dwCursorPosition.Y};
    DWORD done = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, static_cast<DWORD>(info.dwSize.X), start, &done);
    SetConsoleCursorPosition(console, start);
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 1u, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), n, nullptr, nullptr);
        utf8.pop_back();  // the terminating NUL
        args.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return args;
}

}  // namespace nv
