#pragma once
// Process-wide shared state: filled once at start-up, read-only afterwards.

#include <array>
#include <string>

namespace nv {

// The byte that separates the fields of every data-set record ("·" in Windows-1252).
inline constexpr char fieldSep = '\xB7';

// Fills appTitle and substanceList. Safe to call more than once.
void initSharedState();

// "Norvakel_mergeTool v" + major.minor.revision (UTF-8).
const std::string& appTitle();

// The 30 substance groups, index 0 empty; Windows-1252 bytes, as they go into sheets.
const std::array<std::string, 30>& substanceList();

// The code of each substance group, at the same index as its name; index 0 is 0.
const std::array<int, 30>& substanceCodes();

// The program's version numbers.
int versionMajor();
int versionMinor();
int versionRevision();

}  // namespace nv
