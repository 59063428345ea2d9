#pragma once
// Writing large blocks straight into an open file, past any stream buffer:
// the record writer and the workbook writer gather their bytes themselves and
// hand them over in blocks of a few hundred kilobytes or more.

#include <cstdio>
#include <string_view>

namespace nv {

// Writes all of bytes into the open file descriptor fd, however many system
// calls that takes. Returns 0, or the system error number.
int writeAll(int fd, std::string_view bytes);

// Asks the system to start putting what was written to fd onto the disk,
// without waiting for it, so that a later flush to the disk finds little left
// to do. Where the system offers no such call, it does nothing.
void startWriteBack(int fd);

// The file descriptor under an open stream.
int descriptorOf(std::FILE* file);

}  // namespace nv
