// The platform file on POSIX systems: modes 0600 and 0700 keep new files and
// folders to their owner; staging folders are reached through their open
// descriptors.
#include "platform/platformFiles.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace nv {

namespace {
// A stream over an open descriptor (or -1 from a failed open, errno kept).
std::FILE* streamOver(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

std::FILE* openWith(const std::filesystem::path& p, int flags, const char* mode) {
    return streamOver(::open(p.c_str(), flags | O_CLOEXEC, 0600), mode);
}
}  // namespace

std::FILE* openPrivateForAppend(const std::filesystem::path& p) {
    return openWith(p, O_WRONLY | O_APPEND | O_CREAT, "ab");
}

std::FILE* createPrivateFile(const std::filesystem::path& p) {
    return openWith(p, O_WRONLY | O_CREAT | O_EXCL, "wb");
}

namespace {
// What a file that is not a regular file is, in words for a message.
const char* kindOfNonRegular(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "ein Ordner";
    if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "ein Gerät";
    if (S_ISSOCK(mode)) return "ein Socket";
    return "keine gewöhnliche Datei";
}

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uintmax_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
}  // namespace

std::FILE* openForReading(const std::filesystem::path& p, FileStamp& stamp, const char*& notRegular) {
    notRegular = nullptr;
    const auto refuse = [&](mode_t mode) -> std::FILE* {
        notRegular = kindOfNonRegular(mode);
        errno = S_ISDIR(mode) ? EISDIR : EINVAL;
        return nullptr;
    };
    struct stat st {};
    // Without O_NONBLOCK, opening a FIFO waits for a writer and a device may wait
    // for its hardware; with it, the open returns at once and fstat tells the kind.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all: say what it is rather than "no such device".
        const int err = errno;
        if (err == ENXIO && ::stat(p.c_str(), &st) == 0 && kindOfNonRegular(st.st_mode)) return refuse(st.st_mode);
        errno = err;
        return nullptr;
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    if (kindOfNonRegular(st.st_mode)) {
        ::close(fd);
        return refuse(st.st_mode);
    }
    stamp = stampOf(st);
    // A regular file: reads may block as usual again.
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* f = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

bool currentStamp(std::FILE* file, FileStamp& stamp) {
    struct stat st {};
    if (!file || ::fstat(::fileno(file), &st) != 0) return false;
    stamp = stampOf(st);
    return true;
}

std::filesystem::path executableFolder() {
#ifdef __linux__
    // The link holds the executable's real path as bytes, whatever its encoding.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.is_absolute()) return exe.parent_path();
#endif
    return {};
}

int createPrivateFolder(const std::filesystem::path& p) { return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno; }

std::uintmax_t roomBeside(std::FILE* file) {
    std::uintmax_t room = UINTMAX_MAX;
    struct statvfs fs {};
    if (file && ::fstatvfs(::fileno(file), &fs) == 0)
        room = static_cast<std::uintmax_t>(fs.f_bavail) * static_cast<std::uintmax_t>(fs.f_frsize);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        room = std::min<std::uintmax_t>(room, limit.rlim_cur);
    return room;
}

std::optional<std::uint64_t> fileSizeOf(std::FILE* file) {
    struct stat st {};
    if (std::fflush(file) != 0 || ::fstat(::fileno(file), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool readFileAt(std::FILE* file, std::uint64_t offset, char* into, std::size_t size) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(into, 1, size, file) == size;
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int truncateAt(int fd, std::uint64_t size) {
    const auto at = static_cast<off_t>(size);
    while (::ftruncate(fd, at) != 0)
        if (errno != EINTR) return errno;
    return ::lseek(fd, at, SEEK_SET) == at ? 0 : errno;
}

int flushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

namespace {

constexpr int dirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in an open folder, "." and ".." left out; the folder stays open.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes everything inside an open folder, through the folder itself:
// subfolders are entered without following links.
void removeContents(int folder) {
    for (const std::string& name : namesIn(folder)) {
        if (::unlinkat(folder, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
        const int sub = ::openat(folder, name.c_str(), dirFlags);
        if (sub < 0) continue;
        removeContents(sub);
        ::close(sub);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

// Removes the entry `name` of parent when it is still the open folder `folder`.
void removeFolderEntry(int parent, const std::string& name, int folder) {
    struct stat held {}, named {};
    if (::fstat(folder, &held) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameEntry(held, named))
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

std::string randomLetters(std::size_t n) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::string text(n, ' ');
    for (char& c : text) c = letters[random() % (sizeof letters - 1)];
    return text;
}

}  // namespace

StagingFolder::StagingFolder(const std::filesystem::path& parent, std::string_view stem) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        error_ = errno;
        return;
    }
    parent_ = parentFd;
    const uid_t me = ::geteuid();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "." + std::string(stem) + "-" + randomLetters(6) + ".partial";
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error_ = errno;
            return;
        }
        const int fd = ::openat(parentFd, name.c_str(), dirFlags);
        if (fd < 0) continue;  // replaced by something else before it was opened: leave it, take another name
        // Another run that clears stale staging folders may have taken this one
        // in the moment before it was locked; a removed folder has no links left.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_uid != me || st.st_nlink == 0 ||
            (st.st_mode & 077) != 0) {
            ::close(fd);
            continue;
        }
        folder_ = fd;
        name_ = name;
        error_ = 0;
        return;
    }
    error_ = EEXIST;
}

StagingFolder::~StagingFolder() {
    if (folder_ >= 0) {
        if (!published_) {
            removeContents(fdOf(folder_));
            removeFolderEntry(fdOf(parent_), name_, fdOf(folder_));
        }
        ::close(fdOf(folder_));  // gives up the lock
    }
    if (parent_ >= 0) ::close(fdOf(parent_));
}

std::FILE* StagingFolder::createFile(std::string_view name) {
    if (folder_ < 0) {
        errno = error_ ? error_ : EBADF;
        return nullptr;
    }
    return streamOver(::openat(fdOf(folder_), std::string(name).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
                      "wb");
}

std::FILE* StagingFolder::openForReading(std::string_view name) {
    if (folder_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    return streamOver(::openat(fdOf(folder_), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "rb");
}

std::filesystem::path StagingFolder::pathForLibrary(std::string_view name) const {
    // The system's name for the open folder leads to it and to nothing else.
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder_) / name;
}

int StagingFolder::syncFile(std::string_view name) {
    const int fd = ::openat(fdOf(folder_), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int StagingFolder::syncFolder() { return ::fsync(fdOf(folder_)) == 0 ? 0 : errno; }

namespace {

// Renames a folder within its parent without ever replacing what the new
// name holds. Where the file system cannot refuse to replace
// (RENAME_NOREPLACE), an empty folder made under the new name reserves it,
// and the rename replaces only that empty folder.
int renameFolderNoReplace(int parent, const std::string& from, const std::string& to) {
    if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::mkdirat(parent, to.c_str(), 0700) != 0) return errno;
    if (::renameat(parent, from.c_str(), parent, to.c_str()) == 0) return 0;
    const int err = errno;
    if (err == ENOTEMPTY || err == ENOTDIR) return EEXIST;  // the reservation was replaced meanwhile
    ::unlinkat(parent, to.c_str(), AT_REMOVEDIR);
    return err;
}

}  // namespace

int StagingFolder::publishAs(std::string_view target) {
    if (folder_ < 0) return EBADF;
    struct stat held {}, named {};
    if (::fstat(fdOf(folder_), &held) != 0) return errno;
    const auto leadsHere = [&](const std::string& name) {
        return ::fstatat(fdOf(parent_), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(held, named);
    };
    if (!leadsHere(name_)) return ESTALE;
    const std::string to(target);
    if (const int err = renameFolderNoReplace(fdOf(parent_), name_, to)) return err;
    // Between the check and the rename the name may have been swapped: then
    // what now stands under target is not ours, and nothing was published.
    if (!leadsHere(to)) return ESTALE;
    published_ = true;
    ::fsync(fdOf(parent_));
    return 0;
}

int StagingFolder::publishFileAs(std::string_view name, std::string_view target) {
    if (folder_ < 0) return EBADF;
    const std::string from(name), to(target);
    // A hard link through the open staging folder never replaces and never
    // depends on the folder's own name.
    if (::linkat(fdOf(folder_), from.c_str(), fdOf(parent_), to.c_str(), 0) != 0) return errno;
    ::unlinkat(fdOf(folder_), from.c_str(), 0);
    ::fsync(fdOf(parent_));
    return 0;
}

void StagingFolder::removeStale(const std::filesystem::path& parent, std::initializer_list<std::string_view> stems) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    const uid_t me = ::geteuid();
    for (const std::string& name : namesIn(parentFd)) {
        const std::string_view n = name;
        const bool ours = std::any_of(stems.begin(), stems.end(), [n](std::string_view stem) {
            return n.size() > stem.size() + 1 && n.front() == '.' && n.substr(1, stem.size()) == stem;
        });
        if (!ours || !n.ends_with(".partial")) continue;
        const int fd = ::openat(parentFd, name.c_str(), dirFlags);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeContents(fd);
            removeFolderEntry(parentFd, name, fd);
        }
        ::close(fd);
    }
    ::close(parentFd);
}

bool mayCreateIn(const std::filesystem::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void startWriteBack(int fd) {
#if defined(__linux__)
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

int descriptorOf(std::FILE* file) { return ::fileno(file); }

}  // namespace nv
