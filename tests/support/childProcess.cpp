#include "support/childProcess.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nv::test {

ChildRun inChild(Confine confine, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        bool go = true;
        if (confine == Confine::Unprivileged && ::geteuid() == 0)
            go = ::setgroups(0, nullptr) == 0 && ::setgid(unprivileged) == 0 && ::setuid(unprivileged) == 0;
        if (confine == Confine::FileSizeCap) {
            // Writes beyond the cap fail with EFBIG, as on a full disk, instead of killing the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{48 * 1024, 48 * 1024};
            go = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
        }
        const std::string out = go ? "r" + body() : std::string("s");
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun run;
    run.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !in.empty();
    if (!run.ran) return run;
    run.skipped = in[0] == 's';
    run.reply = in.substr(1);
    return run;
}

void handToUnprivileged(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::lchown(folder.c_str(), unprivileged, unprivileged), 0) << folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(e.path().c_str(), unprivileged, unprivileged), 0) << e.path();
}

}  // namespace nv::test
