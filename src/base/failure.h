#pragma once
// A refusal or failure of the engine, told in German so that a window can show it.

#include <filesystem>
#include <string>

namespace nv {

struct Failure {
    std::string file;    // the path concerned (UTF-8), empty when none
    std::size_t line{};  // 1-based line number in that file, 0 when none
    std::string reason;  // what is wrong, in German (UTF-8)

    // The lines of the message, joined with CR: reason, file and line.
    std::string message() const;
};

// The path as UTF-8 text, for messages.
std::string displayPath(const std::filesystem::path& p);

// A count written with German digit grouping, "1.048.576".
std::string groupedNumber(long long n);

// A system error number described in German where we know it, else by the C library.
std::string describeErrno(int err);

}  // namespace nv
