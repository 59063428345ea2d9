/*
 * Passes UTF-8 bytes unchanged through stdio, flushing after each text.
 */
#include "platform/console.h"

#include <unistd.h>

namespace nv {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool writeText(std::FILE* stream, std::string_view utf8) {
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() && std::fflush(stream) == 0;
}

// The carriage return comes first because the escape erases only from the cursor rightwards.
void clearTerminalLine(std::FILE* stream) { writeText(stream, "\r\033[K"); }

}  // namespace nv
