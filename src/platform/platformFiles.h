#pragma once
// The few file-system calls whose safe form differs between systems: files and
// folders that hold personal data are created readable by their owner only,
// and results are written in a private folder and published whole.
// platformFilesPosix.cpp and platformFilesWindows.cpp implement them; nothing
// else in the engine knows the system it runs on.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Windows' C library has no number for a name that no longer leads to its
// file, which StagingFolder::publishAs reports; Windows' own number stands in.
#ifndef ESTALE
#define ESTALE 10070
#endif

namespace nv {

// Writes all of bytes into the open file descriptor fd, however many system
// calls that takes; the record writer and the workbook writer gather their
// bytes themselves and hand them over in large blocks, past any stream
// buffer. Returns 0, or the system error number.
int writeAll(int fd, std::string_view bytes);

// Asks the system to start putting what was written to fd onto the disk,
// without waiting for it, so that a later flush to the disk finds little left
// to do. Where the system offers no such call, it does nothing.
void startWriteBack(int fd);

// The file descriptor under an open stream.
int descriptorOf(std::FILE* file);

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

// The size of an open file in bytes; nothing when the system cannot tell.
std::optional<std::uint64_t> fileSizeOf(std::FILE* file);
// Reads exactly size bytes from offset of an open file; false when it cannot.
bool readFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size);

// Puts an open stream at offset bytes from the start of its file, clearing its
// end-of-file mark; false when it cannot.
bool seekTo(std::FILE* file, std::uint64_t offset);

// Cuts the file open as fd to its first size bytes and puts the descriptor's
// position there, so that the next write continues at that point: a writer
// takes back what it wrote last. Returns 0, or the system error number.
int truncateAt(int fd, std::uint64_t size);

// Writes what the stream has buffered and then what the system holds of the
// file onto the disk. Returns 0 or the system error number.
int flushToDisk(std::FILE* file);

// A private folder in which one run writes its result before publishing it.
//
// It is created new, owner-only, with a hidden name ("." + stem + "-" + six
// random characters + ".partial") inside the folder where the result will
// live, so that publishing is a rename on one file system. The run holds a
// lock on it for its lifetime, which tells a live staging folder from one
// that a crashed run left behind. Every file in it is created new through the
// open folder itself, never through a name that someone else could change.
// Unless the folder itself was published, it is removed with everything in it
// when the object goes.
class StagingFolder {
public:
    StagingFolder(const std::filesystem::path& parent, std::string_view stem);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // 0, or the system error number that kept the folder from being made.
    int error() const { return error_; }

    // Creates a new file in the folder (owner read/write only) and opens it
    // for writing; nullptr with errno set on failure.
    std::FILE* createFile(std::string_view name);
    // Opens a file of the folder for reading; nullptr with errno set on failure.
    std::FILE* openForReading(std::string_view name);
    // A path by which a library that insists on opening its file by name
    // reaches that name in this folder, wherever the folder has been moved.
    std::filesystem::path pathForLibrary(std::string_view name) const;

    // Writes a file of the folder, and the folder's own entries, onto the disk.
    // 0 or the system error number.
    int syncFile(std::string_view name);
    int syncFolder();

    // Gives the staging folder the name `target` beside it, never replacing an
    // entry of that name. 0; EEXIST when the name is taken; ESTALE when the
    // staging folder's own name no longer leads to it (someone renamed or
    // replaced it); or another system error number.
    int publishAs(std::string_view target);
    // Moves the file `name` out of the staging folder to `target` beside it,
    // never replacing an entry of that name. 0, EEXIST, or another system
    // error number.
    int publishFileAs(std::string_view name, std::string_view target);

    // Removes the staging folders in parent that this user owns, whose names
    // begin with "." + one of stems, end in ".partial", and that no live run holds.
    static void removeStale(const std::filesystem::path& parent, std::initializer_list<std::string_view> stems);

private:
    std::intptr_t parent_ = -1;  // the open folder that the result goes into
    std::intptr_t folder_ = -1;  // the open staging folder, locked
    std::string name_;           // the staging folder's name in parent
    bool published_ = false;
    int error_ = 0;
};

// Whether this process may create entries in folder (write and search rights,
// judged with the process's effective ids, the folder's links followed).
bool mayCreateIn(const std::filesystem::path& folder);

// Whether the stream is a terminal, where a progress line can be redrawn.
bool isTerminal(std::FILE* stream);

}  // namespace nv
