#include "dataset/platformFiles.h"

#include <algorithm>

#include <cerrno>

#ifdef _WIN32
#include <direct.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace nv {

#ifdef _WIN32

std::FILE* openPrivateForAppend(const std::filesystem::path& p) { return _wfopen(p.c_str(), L"ab"); }
std::FILE* createPrivateFile(const std::filesystem::path& p) { return _wfopen(p.c_str(), L"wbx"); }
std::FILE* openForReading(const std::filesystem::path& p, FileStamp& stamp, const char*& notRegular) {
    notRegular = nullptr;
    std::FILE* f = _wfopen(p.c_str(), L"rb");
    if (f && !currentStamp(f, stamp)) stamp = {};
    return f;
}
bool currentStamp(std::FILE* file, FileStamp& stamp) {
    struct _stat64 st {};
    if (_fstat64(_fileno(file), &st) != 0) return false;
    stamp = {static_cast<std::uintmax_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime) * 1000000000};
    return true;
}
std::filesystem::path executableFolder() { return {}; }
int createPrivateFolder(const std::filesystem::path& p) { return _wmkdir(p.c_str()) == 0 ? 0 : errno; }
std::uintmax_t roomBeside(std::FILE*) { return UINTMAX_MAX; }

#else

namespace {
std::FILE* openWith(const std::filesystem::path& p, int flags, const char* mode) {
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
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

#endif

}  // namespace nv
