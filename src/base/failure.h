#pragma once
// A refusal or failure of an engine. The reason says in German what is wrong;
// the kind tells the window how far the work got, so that it can choose its
// words around the reason.

#include <filesystem>
#include <string>
#include <string_view>

namespace nv {

struct Failure {
    enum class Kind {
        Stopped,         // the work had begun: a file could not be read or written, or a record was refused
        NotStarted,      // the result's folder or file could not be created, so nothing was read
        TooFewDataSets,  // a merge was given fewer than two data sets; the reason stays empty
        Interrupted,     // a signal asked the program to end; the work stopped at its next block and
                         // left nothing behind; the reason is the whole message, naming the signal
    };

    std::string file;    // the path concerned (UTF-8), empty when none
    std::size_t line{};  // 1-based line number in that file, 0 when none
    std::string reason;  // what is wrong, in German (UTF-8)
    Kind kind = Kind::Stopped;

    // The lines of the message, joined with CR: reason, file and line.
    std::string message() const;
};

// The reason of a run that could not start a thread it needed.
inline constexpr const char* noThreadsReason =
    "Das System lässt keine weiteren Threads zu; bitte andere Programme schließen und erneut versuchen.";

// The failures of a run that memory or threads ran short for, made before the
// run starts: the handler of std::bad_alloc or of a thread that cannot start
// (std::system_error) then only moves one into place and allocates nothing.
struct ShortageFailures {
    explicit ShortageFailures(const char* memoryReason) : memory{{}, 0, memoryReason}, threads{{}, 0, noThreadsReason} {}
    Failure memory;
    Failure threads;
};

// The path as UTF-8 text, for messages.
std::string displayPath(const std::filesystem::path& p);

// The text as it may be printed on a terminal line (UTF-8): every control
// character (C0, DEL, C1) but those in kept, and every byte that does not
// belong to valid UTF-8, shown as "�", so that nothing steers the terminal or
// splits the line, and a name that is not UTF-8 is not shown as another name.
std::string printableText(std::string_view bytes, std::string_view kept = {});

// A count written with German digit grouping, "1.048.576".
std::string groupedNumber(long long n);

// A system error number described in German where we know it, else by the C library.
std::string describeErrno(int err);

}  // namespace nv
