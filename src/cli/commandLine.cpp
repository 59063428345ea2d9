#include "cli/commandLine.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "base/moMain.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/parser.h"
#include "platform/console.h"

namespace nv {

using namespace cli;

bool displayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const auto given = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (given("DISPLAY") || given("WAYLAND_DISPLAY")) return true;
    // Qt's platforms that draw without a display: into memory, onto the
    // framebuffer, or for a VNC client. The variable may list several
    // platforms, separated by ";", each with options after ":".
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (platforms == nullptr) return false;
    static constexpr std::string_view withoutDisplay[] = {"offscreen", "minimal", "minimalegl", "eglfs",
                                                          "linuxfb",   "vnc",     "vkkhrdisplay"};
    std::string_view list = platforms;
    while (!list.empty()) {
        const std::string_view entry = list.substr(0, list.find(';'));
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
        const std::string_view name = entry.substr(0, entry.find(':'));
        for (const std::string_view known : withoutDisplay)
            if (name == known) return true;
    }
    return false;
#endif
}

int refuseWithoutDisplay() {
    put(stderr, std::string(program) + ": Kein Bildschirm gefunden; ohne Bildschirm arbeitet das Programm nur mit "
                                       "einem Befehl, siehe „" + std::string(program) + " --help“.\n");
    return WrongUsage;
}

namespace {

int runCommand(int argc, char* argv[]) {
    // No display is needed: the command line never shows a window, and no Qt
    // either, which a merge or an export loads for what it alone knows
    // (cli/desktop.h). Messages of the system follow the user's locale.
#ifndef _WIN32
    std::setlocale(LC_ALL, "");
#endif
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    initSharedState();

    // The arguments after the program's name. On Windows argv is in the
    // system's 8-bit code page, which cannot hold every file name.
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args = commandLineArguments();
    // The console shows what the program prints as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    auto parsed = parseArguments(std::move(args));
    if (const auto* wrong = std::get_if<UsageError>(&parsed)) {
        // The text may quote an argument: printed as a message, its control characters show as "�".
        printLines(stderr, std::string(program) + ": " + wrong->text + "\r„" + std::string(program) +
                               " --help“ zeigt, wie das Programm aufgerufen wird.");
        return WrongUsage;
    }
    const Request& request = std::get<Request>(parsed);
    // The engines hand back what memory or threads ran short for as a
    // failure; should it happen around them, a fixed line says so, without
    // asking for memory.
    try {
        switch (request.kind) {
        case Request::Kind::Help: put(stdout, helpText()); return Success;
        case Request::Kind::Version: printLine(stdout, appTitle()); return Success;
        case Request::Kind::Merge: return runMerge(request);
        case Request::Kind::Export: return runExport(request);
        case Request::Kind::Check: return runCheck(request);
        case Request::Kind::Handover: return runHandover(request);
        case Request::Kind::KeyLookup: return runKeyLookup(request);
        }
    } catch (const std::bad_alloc&) {
        std::fputs("Der Arbeitsspeicher reicht nicht aus.\n", stderr);
        return Refused;
    } catch (const std::system_error&) {
        std::fputs(noThreadsReason, stderr);
        std::fputs("\n", stderr);
        return Refused;
    }
    return WrongUsage;
}

}  // namespace

int runCommandLine(int argc, char* argv[]) { return afterOutput(runCommand(argc, argv)); }

}  // namespace nv
