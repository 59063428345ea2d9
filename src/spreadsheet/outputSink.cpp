/*
 * Passes the bytes to writeAll and returns its result unchanged.
 */
#include "spreadsheet/outputSink.h"

#include "platform/platformFiles.h"

namespace nv {

int FileDescriptorSink::write(std::string_view bytes) { return writeAll(fd_, bytes); }

}  // namespace nv
