/*
 * Hands whole blocks to the system through a bare descriptor, repeating short writes, and can
 * start their way to the disk early.
 */
#include "dataset/writeAll.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nv {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        // _write returns its count as an int, so 3 GiB go in three calls.
        const unsigned part = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd, bytes.data(), part);
#else
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without progress the loop would never end, so zero counts as an error.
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

int descriptorOf(std::FILE* file) {
#ifdef _WIN32
    return ::_fileno(file);
#else
    return ::fileno(file);
#endif
}

}  // namespace nv
