#include "cli/output.h"

#include <algorithm>
#include <cerrno>

#include "base/pathText.h"
#include "base/text.h"
#include "platform/console.h"
#include "platform/stopRequest.h"

namespace nv::cli {

namespace {

// What the command line prints goes out at once. The first failure to write
// standard output is kept: the run then ends with exit status 1, although its
// result, when it has one, is already in place.
int outputError = 0;

}  // namespace

void put(std::FILE* stream, std::string_view bytes) {
    if (writeText(stream, bytes)) return;
    if (stream == stdout && outputError == 0) outputError = errno != 0 ? errno : EIO;
}

// Control characters, which a message may quote from a data-set file and a
// path may hold, are printed as "�" (printableText): sent to a terminal as they
// are, they could steer it, and a line end would split a line in two.

// Prints a text of the windows, whose lines are separated by CR, one line a
// line; TABs stay, they line up the merge's counts.
void printLines(std::FILE* stream, const std::string& text) {
    std::string lines = printableText(text, "\t\r");
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    put(stream, lines + '\n');
}


// Prints a path on a line of its own, every control character in it, and every
// byte of its name that is not UTF-8, as "�".
void printPath(std::FILE* stream, const fs::path& p) {
    const std::u8string u8 = p.u8string();
    put(stream, printableText(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size())) + '\n');
}

// Prints a line of the program's own.
void printLine(std::FILE* stream, std::string_view text) { put(stream, std::string(text) + '\n'); }

// The exit status once everything is printed: a failure to write standard
// output or standard error turns success into 1. Standard error tells why,
// unless the reader of standard output has gone (a closed pipe is no news to
// anyone reading).
int afterOutput(int status) {
    if (status != Success && status != Findings) return status;
    if (outputError == 0 && std::ferror(stdout)) outputError = EIO;
    if (outputError != 0) {
        if (outputError != EPIPE)
            printLines(stderr, "Die Ausgabe kann nicht geschrieben werden: " + describeErrno(outputError));
        return OutputFailed;
    }
    return std::ferror(stderr) ? OutputFailed : status;
}

// A refusal ends with 1; a run that a signal stopped with 128 + its number.
int exitStatusOf(const Failure& failure) {
    return failure.kind == Failure::Kind::Interrupted ? stoppedExitStatus() : int{Refused};
}

fs::path absolutePath(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return ec ? p : a.lexically_normal();
}

// Says on standard error, before the run, why the results go where they go.
void printNotice(const std::string& text) { printLines(stderr, text); }

// A text for a line of the check's output (UTF-8): control characters, which
// would steer a terminal or split the line into fields or lines, written as
// \t, \n, \r, \xHH, or \u00HH for those of U+0080 to U+009F.
std::string escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (b == '\t') out += "\\t";
        else if (b == '\n') out += "\\n";
        else if (b == '\r') out += "\\r";
        else if (b < 0x20 || b == 0x7F) out += {'\\', 'x', hex[b >> 4], hex[b & 15]};
        else if (b == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += {'\\', 'u', '0', '0', hex[next >> 4], hex[next & 15]};
            ++i;
        } else out += text[i];
    }
    return out;
}

}  // namespace nv::cli
