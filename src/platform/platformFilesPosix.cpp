// The platform file on POSIX systems: modes 0600 and 0700, set explicitly
// whatever the file-creation mask, keep new files and folders to their owner;
// staging folders are reached through their open descriptors.
#include "platform/platformFiles.h"
#include "platform/blockWrites.h"
#include "platform/stagingNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// Creates the new file `name` in folder `at` (AT_FDCWD: a path) with mode 0600
// and no link followed. The file-creation mask narrows the mode that open
// gives (under a mask of 0777 the file would have none), so the mode is set
// again on the open file. Returns the descriptor, or -1 with errno set.
int createOwnerOnly(int at, const char* name, int flags) {
    const int fd = ::openat(at, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) == 0) return fd;
    const int err = errno;
    ::close(fd);
    ::unlinkat(at, name, 0);
    errno = err;
    return -1;
}
}  // namespace

std::FILE* openPrivateForAppend(const std::filesystem::path& p) {
    // Made new where missing (and then given its mode); an existing file is
    // opened as it is and keeps its own.
    int fd = createOwnerOnly(AT_FDCWD, p.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 && errno == EEXIST) fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return streamOver(fd, "ab");
}

std::FILE* createPrivateFile(const std::filesystem::path& p) {
    return streamOver(createOwnerOnly(AT_FDCWD, p.c_str(), O_WRONLY), "wb");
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

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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

namespace {
// Gives the folder `name` in folder `at`, just made, the mode 0700 that the
// file-creation mask may have narrowed, without following a link that may
// stand in its place by now. 0 or the system error number.
int makeOwnerOnly(int at, const char* name) {
    if (::fchmodat(at, name, 0700, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    // Where the system cannot change a mode by name without following links
    // (the C library needs /proc for it), through the folder opened without
    // following one, which needs the read right that the mask may have left;
    // a link in its place fails here as well.
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fchmod(fd, 0700) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}
}  // namespace

int createPrivateFolder(const std::filesystem::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0) return errno;
    if (const int err = makeOwnerOnly(AT_FDCWD, p.c_str())) {
        ::rmdir(p.c_str());  // only an empty folder goes: the one just made
        return err;
    }
    return 0;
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
// subfolders are entered without following links. It allocates nothing (the
// entries are read into a buffer on the stack), so that a run that memory ran
// short for still takes its staging folder away. The folder is read again
// until a reading removes nothing, for entries that a reading passed over
// while others went.
void removeContents(int folder) {
    alignas(dirent64) char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(folder, 0, SEEK_SET) != 0) break;
        for (ssize_t n; (n = ::getdents64(folder, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
                at += e->d_reclen;
                const std::string_view name = e->d_name;
                if (name == "." || name == ".." || name == StagingFolder::stagingMarker) continue;  // the marker last, see below
                if (::unlinkat(folder, e->d_name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR && errno != EPERM) continue;
                const int sub = ::openat(folder, e->d_name, dirFlags);
                if (sub < 0) continue;
                removeContents(sub);
                ::close(sub);
                if (::unlinkat(folder, e->d_name, AT_REMOVEDIR) == 0) removed = true;
            }
    }
    // A staging folder's marker goes last: a run killed while it empties the
    // folder leaves it marked, and the next run finishes the work.
    ::unlinkat(folder, StagingFolder::stagingMarker.data(), 0);
}

// Removes the entry `name` of parent when it is still the open folder `folder`.
void removeFolderEntry(int parent, const std::string& name, int folder) {
    struct stat held {}, named {};
    if (::fstat(folder, &held) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameEntry(held, named))
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Puts the marker holding token into the open staging folder. 0 or the system error number.
int writeMarker(int folder, const std::string& token) {
    const std::string marker(StagingFolder::stagingMarker);
    const int fd = createOwnerOnly(folder, marker.c_str(), O_WRONLY);
    if (fd < 0) return errno;
    const int err = writeAll(fd, token);
    ::close(fd);
    if (err) ::unlinkat(folder, marker.c_str(), 0);
    return err;
}

// Whether the open folder holds the marker with exactly token.
bool holdsMarker(int folder, std::string_view token) {
    const std::string marker(StagingFolder::stagingMarker);
    // Not following a link, and not waiting on a FIFO put there instead.
    const int fd = ::openat(folder, marker.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string held(token.size() + 1, '\0');
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::size_t>(st.st_size) == token.size() &&
                      ::read(fd, held.data(), held.size()) == static_cast<ssize_t>(token.size()) &&
                      std::string_view(held.data(), token.size()) == token;
    ::close(fd);
    return same;
}

// Whether the open folder is one that a run of this program made and left:
// it holds the marker with token; or a run ended between making the folder
// and writing its marker, so that it holds nothing, or only an empty marker,
// and taking it away loses nothing.
bool madeByARun(int folder, std::string_view token) {
    if (holdsMarker(folder, token)) return true;
    const std::vector<std::string> names = namesIn(folder);
    if (names.empty()) return true;
    struct stat st {};
    return names.size() == 1 && names.front() == StagingFolder::stagingMarker &&
           ::fstatat(folder, names.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == 0;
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
        const std::string token = randomToken();
        const std::string name = stagingName(stem, token);
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error_ = errno;
            return;
        }
        if (const int err = makeOwnerOnly(parentFd, name.c_str())) {
            // Another run that clears stale staging folders may have taken
            // this one, still empty, before it was locked: take another name.
            if (err == ENOENT) continue;
            ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);  // only an empty folder goes
            error_ = err;
            return;
        }
        const int fd = ::openat(parentFd, name.c_str(), dirFlags);
        if (fd < 0) continue;  // replaced by something else before it was opened: leave it, take another name
        // Another run that clears stale staging folders may have taken this one
        // in the moment before it was locked; a removed folder has no links left.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_uid != me || st.st_nlink == 0 ||
            (st.st_mode & 0777) != 0700) {
            ::close(fd);
            continue;
        }
        if (const int err = writeMarker(fd, token)) {
            removeContents(fd);
            removeFolderEntry(parentFd, name, fd);
            ::close(fd);
            error_ = err;
            return;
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
    return streamOver(createOwnerOnly(fdOf(folder_), std::string(name).c_str(), O_WRONLY), "wb");
}

std::FILE* StagingFolder::openForReading(std::string_view name) {
    if (folder_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    return streamOver(::openat(fdOf(folder_), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "rb");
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
    // The marker stays until the folder stands under its new name, so that a
    // run killed at any moment before leaves a folder that the next run
    // recognises as its own; then the result sheds it.
    ::unlinkat(fdOf(folder_), std::string(stagingMarker).c_str(), 0);
    ::fsync(fdOf(folder_));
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
        const std::string_view token = tokenOfName(name, stems);
        if (token.empty()) continue;
        const int fd = ::openat(parentFd, name.c_str(), dirFlags);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && madeByARun(fd, token)) {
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

namespace {

// Whether uid is an account other than me; root, which may do anything
// anywhere, is none.
bool isAnother(uid_t uid, uid_t me) { return uid != me && uid != 0; }

// The account of a user name; nothing when there is none.
std::optional<uid_t> accountNamed(const char* name) {
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    return found->pw_uid;
}

// Whether the group gid holds an account other than me: one named in its
// member list, or one whose primary group it is. True when the system cannot
// tell, so that a group nobody can vouch for counts as shared.
bool groupHoldsAnother(gid_t gid, uid_t me) {
    std::vector<char> buffer(4096);
    group entry {};
    group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (!found) return true;
    for (char** member = found->gr_mem; member && *member; ++member) {
        const std::optional<uid_t> uid = accountNamed(*member);
        if (!uid || isAnother(*uid, me)) return true;
    }
    bool another = false;
    std::vector<char> accountBuffer(4096);
    passwd account {};
    passwd* next = nullptr;
    ::setpwent();
    for (;;) {
        const int err = ::getpwent_r(&account, accountBuffer.data(), accountBuffer.size(), &next);
        if (err == ERANGE) {
            accountBuffer.resize(accountBuffer.size() * 2);
            continue;
        }
        if (err != 0 || !next) break;
        if (next->pw_gid == gid && isAnother(next->pw_uid, me)) {
            another = true;
            break;
        }
    }
    ::endpwent();
    return another;
}

// The access list of a file as Linux stores it in the attribute
// system.posix_acl_access: a version word (2), then entries of a tag, the
// rights (4 read, 2 write, 1 search) and a user or group id, little-endian.
// With such a list the mode's group bits are its mask, not the group's rights.
constexpr std::uint16_t aclUser = 0x02, aclOwningGroup = 0x04, aclGroup = 0x08, aclMask = 0x10;
constexpr std::uint16_t aclWrite = 0x02;

std::uint32_t littleEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// Whether the access list of path lets an account other than me write;
// nothing when path has no access list beyond its mode.
std::optional<bool> accessListLetsAnotherWrite(const char* path, gid_t owningGroup, uid_t me) {
    std::vector<unsigned char> list(4096);
    const ssize_t size = ::getxattr(path, "system.posix_acl_access", list.data(), list.size());
    if (size < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;
        return true;  // a list that cannot be read may grant anything
    }
    if (size < 4 || (size - 4) % 8 != 0 || littleEndian(list.data(), 4) != 2) return true;
    std::uint16_t mask = 0x07;
    for (ssize_t at = 4; at < size; at += 8)
        if (littleEndian(&list[static_cast<std::size_t>(at)], 2) == aclMask)
            mask = static_cast<std::uint16_t>(littleEndian(&list[static_cast<std::size_t>(at) + 2], 2));
    for (ssize_t at = 4; at < size; at += 8) {
        const unsigned char* entry = &list[static_cast<std::size_t>(at)];
        const auto tag = static_cast<std::uint16_t>(littleEndian(entry, 2));
        const bool writes = (littleEndian(entry + 2, 2) & mask & aclWrite) != 0;
        const std::uint32_t id = littleEndian(entry + 4, 4);
        if (!writes) continue;
        if (tag == aclUser && isAnother(static_cast<uid_t>(id), me)) return true;
        if (tag == aclOwningGroup && groupHoldsAnother(owningGroup, me)) return true;
        if (tag == aclGroup && groupHoldsAnother(static_cast<gid_t>(id), me)) return true;
    }
    return false;
}

// Whether an account other than me may create, rename or remove entries in
// the folder at path, whose status is st, by its group, its access list or
// the rights of everyone; its owner is judged apart.
bool othersMayWrite(const std::filesystem::path& folder, const struct stat& st, uid_t me) {
    if (st.st_mode & S_IWOTH) return true;
    if (const std::optional<bool> listed = accessListLetsAnotherWrite(folder.c_str(), st.st_gid, me)) return *listed;
    return (st.st_mode & S_IWGRP) && groupHoldsAnother(st.st_gid, me);
}

}  // namespace

std::optional<std::size_t> pathLengthLimit() { return std::nullopt; }

bool isUsersOwnFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const uid_t me = ::geteuid();
    // The owner of a folder may always rename and remove the entries in it.
    if (isAnother(st.st_uid, me)) return false;
    // With the sticky bit, others may remove only their own entries.
    if (st.st_mode & S_ISVTX) return true;
    return !othersMayWrite(folder, st, me);
}

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const uid_t me = ::geteuid();
    return st.st_uid == me && !othersMayWrite(folder, st, me);
}

bool isInstallationFolder(const std::filesystem::path& folder) {
    const std::filesystem::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return name == "bin" || name == "sbin";
}


long long writeSome(int fd, std::string_view bytes) { return ::write(fd, bytes.data(), bytes.size()); }

void startWriteBack(int fd) {
#if defined(__linux__)
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

int descriptorOf(std::FILE* file) { return ::fileno(file); }

}  // namespace nv
