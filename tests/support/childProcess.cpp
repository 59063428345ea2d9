#include "support/childProcess.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

namespace nv::test {

#ifdef _WIN32

ChildRun inChild(Confine confine, const std::function<std::string()>& body, std::size_t) {
    if (confine != Confine::None) return {true, true, {}};
    return {true, false, body()};
}

void handToUnprivileged(const std::filesystem::path&) {}

#else

namespace {

// The address space the process uses now, in bytes.
std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    for (std::size_t kib; status >> key;)
        if (key == "VmSize:" && status >> kib) return kib * 1024;
    return 0;
}

// The sanitizers reserve terabytes of address space and end the process on an
// allocation failure instead of throwing std::bad_alloc: no memory cap there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryCapWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryCapWorks = false;
#else
constexpr bool memoryCapWorks = true;
#endif
#else
constexpr bool memoryCapWorks = true;
#endif

// Takes on the confinement in the child; false when it cannot be had.
bool confine(Confine confine, std::size_t memoryHeadroom) {
    switch (confine) {
        case Confine::None: return true;
        case Confine::Unprivileged:
            return ::geteuid() != 0 ||
                   (::setgroups(0, nullptr) == 0 && ::setgid(unprivileged) == 0 && ::setuid(unprivileged) == 0);
        case Confine::FileSizeCap: {
            // Writes beyond the cap fail with EFBIG, as on a full disk, instead of killing the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{48 * 1024, 48 * 1024};
            return ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
        }
        case Confine::MemoryCap: {
            const std::size_t cap = addressSpaceInUse() + memoryHeadroom;
            const rlimit limit{cap, cap};
            return memoryCapWorks && cap > memoryHeadroom && ::setrlimit(RLIMIT_AS, &limit) == 0;
        }
    }
    return false;
}

}  // namespace

Child startChild(Confine confinement, const std::function<std::string()>& body, std::size_t memoryHeadroom) {
    // Close-on-exec, so that a program the child starts does not hold the
    // reply open after the child has gone.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const bool go = confine(confinement, memoryHeadroom);
        ::alarm(120);  // a child that hangs, say on a FIFO, ends here
        const std::string out = go ? "r" + body() : std::string("s");
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    return {pid, fds[0]};
}

ChildRun finishChild(Child child) {
    if (child.pid < 0) return {};
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.reply, buffer, sizeof buffer)) > 0;)
        in.append(buffer, static_cast<std::size_t>(n));
    ::close(child.reply);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ChildRun run;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.empty();
    if (!run.ran) return run;
    run.skipped = in[0] == 's';
    run.reply = in.substr(1);
    return run;
}

ChildRun inChild(Confine confinement, const std::function<std::string()>& body, std::size_t memoryHeadroom) {
    return finishChild(startChild(confinement, body, memoryHeadroom));
}

StartedProgram startProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd, const std::vector<std::string>& env, bool onTerminal,
                            Output output) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (output != Output::DeviceFull && ::pipe2(out, O_CLOEXEC) != 0) return {};
    if (output == Output::ClosedPipe) {  // the reader goes before the program writes
        ::close(out[0]);
        out[0] = -1;
    } else if (output == Output::DeviceFull) {
        out[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    int terminal = -1;  // the controlling side of the pseudo-terminal
    if (onTerminal) {
        if (::openpty(&terminal, &err[1], nullptr, nullptr, nullptr) != 0) return {};
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
        err[0] = terminal;
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<std::string> environment;
    for (char** e = ::environ; *e; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& added : env) replaced = replaced || added.starts_with(name);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test started in the background or under nohup has the signals
        // that stop a run ignored, which the program would keep ignoring.
        // Others stay as the test set them (SIGXFSZ for a capped file size).
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    return {pid, out[0], err[0]};
}

ProgramRun finishProgram(StartedProgram started) {
    ProgramRun run;
    if (started.pid < 0) return run;
    pollfd fds[2] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    for (int open = (started.out >= 0) + (started.err >= 0); open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {  // end of the pipe, or EIO once the terminal's last writer has gone
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env, bool onTerminal,
                      Output output) {
    return finishProgram(startProgram(program, args, cwd, env, onTerminal, output));
}

#ifdef NV_PROGRAM
std::filesystem::path programUnderTest() { return NV_PROGRAM; }

void copyProgram(const std::filesystem::path& program) {
    const auto options = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(programUnderTest(), program, options);
    for (const char* module : {"libnorvakel_desktop.so", "libnorvakel_windows.so"})
        std::filesystem::copy_file(programUnderTest().parent_path() / module, program.parent_path() / module, options);
}
#endif

void handToUnprivileged(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(folder.c_str(), unprivileged, unprivileged), 0) << folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(e.path().c_str(), unprivileged, unprivileged), 0) << e.path();
}

#endif

}  // namespace nv::test
