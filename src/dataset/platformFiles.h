#pragma once
// The few file-system calls whose safe form differs between systems: files and
// folders that hold personal data are created readable by their owner only.

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace nv {

// Opens a file for appending, creating it (owner read/write only) when missing.
// Returns nullptr and leaves errno set on failure.
std::FILE* openPrivateForAppend(const std::filesystem::path& p);

// Creates a new file for writing (owner read/write only); fails when it exists.
std::FILE* createPrivateFile(const std::filesystem::path& p);

// Opens a file for reading; nullptr with errno set on failure.
std::FILE* openForReading(const std::filesystem::path& p);

// Creates a new folder readable by its owner only; fails when the name exists.
// Returns 0 or the system error number.
int createPrivateFolder(const std::filesystem::path& p);

// The largest number of bytes that a new file on the same file system as the
// open file could still take: the free space there, bounded by the process's
// limit on file sizes. The largest value when the system cannot tell.
std::uintmax_t roomBeside(std::FILE* file);

// Whether this process may create entries in folder (write and search rights,
// judged with the process's effective ids, the folder's links followed).
bool mayCreateIn(const std::filesystem::path& folder);

// Whether the stream is a terminal, where a progress line can be redrawn.
bool isTerminal(std::FILE* stream);

}  // namespace nv
