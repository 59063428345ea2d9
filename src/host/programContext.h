#pragma once
// What the windows and the command line hand to the engine about the running
// program: its folder, the user's documents folder, today's date, and paths
// converted between Qt and the engine (Qt Core only). Tests fix the folder and the date so that results are
// predictable and land in a test folder.

#include <QString>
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

}  // namespace nv
