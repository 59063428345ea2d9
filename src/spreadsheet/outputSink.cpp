#include "spreadsheet/outputSink.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace nv {

int FileDescriptorSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const unsigned part = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd_, bytes.data(), part);
#else
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace nv
