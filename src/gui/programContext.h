#pragma once
// What the windows hand to the engine about the running program: its folder,
// the user's documents folder, today's date, and paths converted between Qt
// and the engine. Tests fix the folder and the date so that results are
// predictable and land in a test folder.

#include <QString>

class QFontMetrics;
#include <chrono>
#include <filesystem>
#include <optional>

#include "jobs/runContext.h"

namespace nv {

// The folder that holds the program's executable, unless a test fixed another.
std::filesystem::path programFolder();

// Today's local date, unless a test fixed another.
std::chrono::year_month_day today();

// The program's folder, the user's documents folder and today's date, as a
// merge or an export takes them.
RunContext runContext();

// For tests: fixes the program folder and the date; std::nullopt restores them.
void fixProgramFolder(std::optional<std::filesystem::path> folder);
void fixToday(std::optional<std::chrono::year_month_day> date);

std::filesystem::path toPath(const QString& path);
QString toQString(const std::filesystem::path& path);

// A path as the lists and fields of the windows show it, fitted to pixels in
// the font of metrics: unchanged when it fits in at most 70 characters, else
// its drive prefix, " ... " and its end from a path separator on, keeping as
// many folders before the file name as fit. The drive prefix is "D:\" for a
// drive path and the first folder ("/home") for a path from the root. When
// not even the file name fits, the text is cut in its middle.
QString fitPathToWidth(const QString& path, const QFontMetrics& metrics, int pixels);

}  // namespace nv
