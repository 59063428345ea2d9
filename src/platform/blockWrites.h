#pragma once
// Writing a block whole, shared by both systems over one write call of each.

#include <functional>
#include <string_view>

namespace nv {

// One write call of the system: writes a first part of bytes to the open file
// descriptor fd and returns how many bytes it wrote, or -1 with errno set.
// platformFilesPosix.cpp and platformFilesWindows.cpp implement it.
long long writeSome(int fd, std::string_view bytes);

// Hands bytes to writeOnce until all of them are written: a short write goes
// on with the rest, an interrupted one (EINTR) is tried again, a write of
// nothing ends with EIO. Returns 0, or the errno of the failed write.
// writeAll is this over writeSome; tests give it writers of their own.
int writeThrough(std::string_view bytes, const std::function<long long(std::string_view)>& writeOnce);

}  // namespace nv
