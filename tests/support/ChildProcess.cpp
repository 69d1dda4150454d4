/*
 * Carries the text a test body returns out of a forked child through a pipe, so whatever the body
 * does to its limits and descriptors ends with that process. The descriptor hoarder lowers the
 * soft limit and opens files until refused, and Release undoes both.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {

#ifdef __EMSCRIPTEN__
// Node gives the browser build no fork: the body runs in this process, and the tests whose body
// sets limits skip there.
std::string InChild(const std::function<std::string()>& body) {
    return body();
}
#else
std::string InChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::alarm(20);
        ::close(pipeFds[0]);
        const std::string report = body();
        const bool sent = ::write(pipeFds[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    // Drained before waitpid: a report larger than the pipe holds would block the child in write
    // while the parent waited for it. End of file needs the parent's own write end closed first.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The raw wait status is printed: a child killed by the alarm shows 14, one that exits with 1
    // shows 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "\nthe child ended with status " + std::to_string(status);
    return report;
}
#endif

DescriptorsUsedUp::DescriptorsUsedUp() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        previousLimit_ = limit.rlim_cur;
        // Only the soft limit drops, so Release may raise it again without privileges.
        limit.rlim_cur = 256;
        limited_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            exhausted_ = errno == EMFILE;
            break;
        }
        fds_.push_back(fd);
        if (fds_.size() > 1'000'000) break;
    }
}

DescriptorsUsedUp::~DescriptorsUsedUp() {
    Release();
}

void DescriptorsUsedUp::Release() {
    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
    exhausted_ = false;
    if (limited_) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = previousLimit_;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        limited_ = false;
    }
}

}  // namespace testing_support
