/*
 * Opens and creates files as C streams and answers questions about folders, free space and
 * terminals, with one set of functions for Windows and one for POSIX systems. On POSIX a
 * descriptor is opened first and then wrapped in a stream, because fopen has no way to give the
 * access mode. Failures reach the caller as errno, so the clean-up paths preserve it.
 */
#include "dataset/platformFiles.h"

#include <algorithm>

#include <cerrno>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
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
// The "x" makes the call fail when the file exists.
std::FILE* createPrivateFile(const std::filesystem::path& p) { return _wfopen(p.c_str(), L"wbx"); }
std::FILE* openForReading(const std::filesystem::path& p) { return _wfopen(p.c_str(), L"rb"); }
int createPrivateFolder(const std::filesystem::path& p) { return _wmkdir(p.c_str()) == 0 ? 0 : errno; }
std::uintmax_t roomBeside(std::FILE*) { return UINTMAX_MAX; }
bool mayCreateIn(const std::filesystem::path& folder) { return _waccess(folder.c_str(), 2) == 0; }
bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

#else

namespace {
std::FILE* openWith(const std::filesystem::path& p, int flags, const char* mode) {
    // The mode counts only when O_CREAT makes the file; an existing one keeps its own. O_CLOEXEC
    // keeps the descriptor out of programs started by exec.
    const int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        // close may overwrite errno, so the reason fdopen failed is saved across it.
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
    // O_EXCL refuses any existing name, even a symbolic link that leads nowhere.
    return openWith(p, O_WRONLY | O_CREAT | O_EXCL, "wb");
}

std::FILE* openForReading(const std::filesystem::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // open accepts a folder for reading and only a later read would fail, so it is refused here
    // with a fitting error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

int createPrivateFolder(const std::filesystem::path& p) { return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno; }

// Takes the smaller of two bounds: 1000 free blocks of 4096 bytes give 4096000, which a file size
// limit of 1000000 lowers to 1000000. A bound that cannot be read is left out.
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

bool mayCreateIn(const std::filesystem::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

#endif

}  // namespace nv
