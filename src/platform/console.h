#pragma once
// Text for the user's terminal. A POSIX terminal takes UTF-8 bytes and the
// terminal's escape sequences as they are. A Windows console shows bytes in
// its own code page and escape sequences only when asked to: there text goes
// to the console as UTF-16 (WriteConsoleW), and a line is taken away with the
// escape sequence once the console has learnt it, otherwise with the
// console's own calls. Output that goes to a file or a pipe is UTF-8 on every
// system.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

// Whether the stream is a terminal, where a progress line can be redrawn: on
// Windows a console, not a file, a pipe or the NUL device.
bool isTerminal(std::FILE* stream);

// Writes utf8 to stream and flushes it. False when not all of it could be
// written, with errno set.
bool writeText(std::FILE* stream, std::string_view utf8);

// Takes the line that the cursor stands on away and puts the cursor at its
// start, on a stream that is a terminal.
void clearTerminalLine(std::FILE* stream);

#ifdef _WIN32
// The arguments after the program's name as UTF-8, from the command line
// Windows hands over as UTF-16 (argv holds them in the system's 8-bit code
// page, which cannot hold every file name).
std::vector<std::string> commandLineArguments();
#endif

}  // namespace nv
