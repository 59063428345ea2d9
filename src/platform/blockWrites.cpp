/*
 * Loops over a write call that may take only part of a block until the block is through or an
 * error number comes back.
 */
#include "platform/blockWrites.h"

#include <cerrno>

#include "platform/platformFiles.h"

namespace nv {

int writeThrough(std::string_view bytes, const std::function<long long(std::string_view)>& writeOnce) {
    while (!bytes.empty()) {
        const long long n = writeOnce(bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // With nothing taken, bytes would stay the same length and the loop might never end; errno
        // is not set here.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int writeAll(int fd, std::string_view bytes) {
    return writeThrough(bytes, [fd](std::string_view rest) { return writeSome(fd, rest); });
}

}  // namespace nv
