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

// A file's size and last modification, taken from the open file, to tell
// whether it changed while it was read.
struct FileStamp {
    std::uintmax_t size{};
    std::int64_t modified{};  // nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

// Opens an existing regular file for reading and takes its stamp. A folder,
// a FIFO, a device or a socket is refused at once, without waiting for a
// writer or a device: then notRegular names what it is ("ein Ordner") and
// errno is EISDIR for a folder, EINVAL otherwise. Any other failure returns
// nullptr with errno set.
std::FILE* openForReading(const std::filesystem::path& p, FileStamp& stamp, const char*& notRegular);

// The stamp of an open file now; false when the system cannot tell.
bool currentStamp(std::FILE* file, FileStamp& stamp);

// The folder that holds the running program's executable, with its name as
// the file system stores it (any bytes); empty when the system cannot tell.
std::filesystem::path executableFolder();

// Creates a new folder readable by its owner only; fails when the name exists.
// Returns 0 or the system error number.
int createPrivateFolder(const std::filesystem::path& p);

// The largest number of bytes that a new file on the same file system as the
// open file could still take: the free space there, bounded by the process's
// limit on file sizes. The largest value when the system cannot tell.
std::uintmax_t roomBeside(std::FILE* file);

}  // namespace nv
