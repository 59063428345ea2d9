#include "platform/secureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace nv {

int secureRandomBytes(void* into, std::size_t size) {
    auto* at = static_cast<unsigned char*>(into);
    while (size > 0) {
        // Blocks only until the system's source is first seeded; a signal may cut a call short.
        const ssize_t got = ::getrandom(at, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace nv
