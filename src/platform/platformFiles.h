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

// Opens a file for appending, creating it (owner read/write only, whatever the
// process's file-creation mask) when missing. Returns nullptr and leaves errno
// set on failure.
std::FILE* openPrivateForAppend(const std::filesystem::path& p);

// Creates a new file for writing (owner read/write only, whatever the
// process's file-creation mask); fails when it exists.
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

// Which file a path leads to (its links followed), for telling whether two
// paths name one file: hard links, "./x" and "x", and on Windows names that
// differ in letter case all lead to the same identity. POSIX: the device and
// the inode; Windows: the volume's serial number and the file index.
struct FileIdentity {
    std::uint64_t volume{};
    std::uint64_t file{};
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at p; nothing when it cannot be looked at (missing,
// no rights), which reading it will then say in its own words.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& p);

// The folder that holds the running program's executable, with its name as
// the file system stores it (any bytes); empty when the system cannot tell.
std::filesystem::path executableFolder();

// Creates a new folder readable by its owner only, whatever the process's
// file-creation mask; fails when the name exists. Returns 0 or the system
// error number.
int createPrivateFolder(const std::filesystem::path& p);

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
// It is created new, owner-only whatever the file-creation mask, with a hidden
// name ("." + stem + "-" + a random token + ".partial") inside the folder
// where the result will live, so that publishing is a rename on one file
// system. The first thing made in it is a marker file (stagingMarker) that
// holds the same token: it tells a folder that this program made for its work
// from anything else that merely carries such a name. It stays until the
// folder stands under its published name and goes right after, and it is the
// last thing removed when an unpublished folder is emptied, so that a run
// killed at any moment leaves either a marked folder or a published result
// (which, killed in the instant after the rename, may still hold the marker).
// The run holds a lock on the folder for its lifetime, which tells a live staging
// folder from one that a crashed run left behind. Every file in it is created
// new through the open folder itself, never through a name that someone else
// could change. Unless the folder itself was published, it is removed with
// everything in it when the object goes.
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

    // Removes the staging folders in parent that a run of this program left
    // behind: named "." + one of stems + ... + "-" + token + ".partial", owned
    // by this user, holding the marker with that token, and held by no live run.
    // A folder of such a name that holds nothing, or only an empty marker
    // (a run ended before it had written it), goes as well: nothing is lost
    // with it. Anything else of such a name, a result renamed to it among
    // them, stays.
    static void removeStale(const std::filesystem::path& parent, std::initializer_list<std::string_view> stems);

    // The name of the marker file inside a staging folder.
    static constexpr std::string_view stagingMarker = ".norvakel-staging";
    // The number of random letters and digits in a staging folder's token.
    static constexpr std::size_t tokenLength = 24;

private:
    std::intptr_t parent_ = -1;  // the open folder that the result goes into
    std::intptr_t folder_ = -1;  // the open staging folder, locked
    std::filesystem::path parentPath_;  // Windows: where parent_ was when it was opened
    std::string name_;           // the staging folder's name in parent
    bool published_ = false;
    int error_ = 0;
};

// Whether this process may create entries in folder (write and search rights,
// judged with the process's effective ids, the folder's links followed).
bool mayCreateIn(const std::filesystem::path& folder);

// Whether folder (its links followed) is the user's own as a place for
// results: no other account may rename or remove what the user puts there.
// "Another account" is one that is not the user; the system's own accounts,
// which hold rights on every user's folders, do not count (POSIX: root;
// Windows: SYSTEM, the Administrators group and TrustedInstaller).
//   POSIX: the folder belongs to the user or to root, and neither its group,
//   nor an account or group named in its access list, nor everyone may write
//   in it, unless the sticky bit keeps them to their own entries. A group
//   counts only when it holds another account: a group of the user alone
//   (Debian's user-private groups) does not.
//   Windows: neither its owner nor an entry of its access list is an account
//   other than the user that may add, rename or remove entries in it or
//   change its rights.
// False for a missing folder, anything that is not a folder, and when the
// system cannot tell.
bool isUsersOwnFolder(const std::filesystem::path& folder);

// Whether folder (its links followed) belongs to the user and no other account
// may write in it at all: what the program asks of a folder it made for
// results and uses again. POSIX: owned by the user, and no account but the
// user may create entries in it (the sticky bit does not help here).
// Windows: as isUsersOwnFolder.
bool isPrivateFolder(const std::filesystem::path& folder);

// Whether folder is where an installed program lives, which is no place for
// results: a folder named "bin" or "sbin" (an installation prefix's program
// folder such as /usr/bin), and on Windows also any folder inside the
// Program Files folders.
bool isInstallationFolder(const std::filesystem::path& folder);

// The length of a path in the system's characters: UTF-16 units on Windows,
// bytes elsewhere.
inline std::size_t pathLength(const std::filesystem::path& p) { return p.native().size(); }

// The longest path that the system lets every program use; nothing when it
// sets no limit short of the file system's own. Windows: 259 characters,
// unless long paths are switched on for the system (LongPathsEnabled) and
// the program says it can take them (its manifest).
std::optional<std::size_t> pathLengthLimit();

}  // namespace nv
