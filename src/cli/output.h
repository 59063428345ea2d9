#pragma once
// What the command line prints, and how it ends: the exit statuses, output
// that goes out at once, texts made safe for a terminal.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace nv::cli {

namespace fs = std::filesystem;

// A run stopped by a signal ends with 128 + the signal's number (stoppedExitStatus).
enum Exit { Success = 0, Refused = 1, OutputFailed = 1, WrongUsage = 2, Findings = 3 };

inline constexpr std::string_view program = "Norvakel_mergeTool";

// Writes bytes to stream at once; a failure to write standard output is kept for afterOutput.
void put(std::FILE* stream, std::string_view bytes);

// Prints a text of the windows, whose lines are separated by CR, one line a
// line; TABs stay, they line up the merge's counts. Control characters show as "�".
void printLines(std::FILE* stream, const std::string& text);

// Prints a path on a line of its own, every control character in it, and every
// byte of its name that is not UTF-8, as "�".
void printPath(std::FILE* stream, const fs::path& p);

// Prints a line of the program's own.
void printLine(std::FILE* stream, std::string_view text);

// Says on standard error, before the run, why the results go where they go.
void printNotice(const std::string& text);

// The exit status once everything is printed: a failure to write standard
// output or standard error turns success into 1.
int afterOutput(int status);

// A refusal ends with 1; a run that a signal stopped with 128 + its number.
int exitStatusOf(const Failure& failure);

// The path made absolute and normal; as given when that fails.
fs::path absolutePath(const fs::path& p);

// A text for a line of tab-separated output, its control characters written
// as \t, \n, \r, \xHH or \u00HH.
std::string escaped(std::string_view text);

}  // namespace nv::cli
