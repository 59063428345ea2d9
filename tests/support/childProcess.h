#pragma once
// Runs a piece of a test in a forked child process, so that it can take away
// the superuser's rights (file permissions do not bind the superuser), cap
// the size of files the way a full disk does or cap the memory, without
// touching the test process; a child that hangs, say on a FIFO, is ended
// after two minutes. Windows has no such child: there an unconfined piece
// runs in the test process and a confined one is reported as skipped.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nv::test {

enum class Confine {
    None,
    Unprivileged,  // as root: run as the user "nobody"; otherwise as the test's own user
    FileSizeCap,   // writes beyond 48 KiB fail with EFBIG
    MemoryCap,     // the address space capped at what the child uses at its start plus a headroom;
                   // not available under AddressSanitizer, which reserves terabytes
};

#ifndef _WIN32
inline constexpr uid_t unprivileged = 65534;  // "nobody"
#endif

struct ChildRun {
    bool ran = false;      // the child ended normally and reported
    bool skipped = false;  // the confinement could not be taken on
    std::string reply;     // what body returned
};

// memoryHeadroom: for MemoryCap, the bytes the child may use beyond what it uses at its start.
ChildRun inChild(Confine confine, const std::function<std::string()>& body, std::size_t memoryHeadroom = 0);

#ifndef _WIN32
// A child started and not yet waited for, so that several can run at once or
// one can be killed while it works.
struct Child {
    pid_t pid = -1;
    int reply = -1;  // the pipe its reply comes through
};
Child startChild(Confine confine, const std::function<std::string()>& body, std::size_t memoryHeadroom = 0);
ChildRun finishChild(Child child);
#endif

// What a run of a program gave: its exit status (-1 when it did not exit
// normally) and everything it wrote.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Where a program's standard output goes.
enum class Output {
    Captured,    // into ProgramRun::out
    DeviceFull,  // /dev/full, where every write fails with ENOSPC
    ClosedPipe,  // a pipe whose reader has gone, where every write fails with EPIPE
};

// Runs program with args in folder cwd, its environment that of the test with
// env ("NAME=value") added or replaced; waits for it. With onTerminal its
// standard error is a terminal (a pseudo-terminal whose output lands in err).
// The program starts with the default action of SIGINT, SIGTERM and SIGHUP,
// whatever the test was started with.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {}, const std::vector<std::string>& env = {},
                      bool onTerminal = false, Output output = Output::Captured);

#ifndef _WIN32
// A program started as runProgram starts it and not yet waited for, so that
// a test can act while it works, say send it a signal.
struct StartedProgram {
    pid_t pid = -1;
    int out = -1, err = -1;  // the reading ends of its output, -1 when not captured
};
StartedProgram startProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd = {}, const std::vector<std::string>& env = {},
                            bool onTerminal = false, Output output = Output::Captured);
// Reads what the program writes until it ends, and waits for it.
ProgramRun finishProgram(StartedProgram started);
#endif

// The program under test, the command line of Norvakel_mergeTool.
std::filesystem::path programUnderTest();

// Copies the program under test to program, and beside it the modules that
// it loads from its own folder.
void copyProgram(const std::filesystem::path& program);

// As root, gives folder and everything in it to "nobody", so that an
// Unprivileged child can work there; otherwise does nothing.
void handToUnprivileged(const std::filesystem::path& folder);

}  // namespace nv::test
