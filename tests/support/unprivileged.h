// Runs a piece of a test as a user whom folder permissions stop.  Root
// writes into any folder, whatever its mode, so a test of what happens in a
// folder the user may not write runs its piece in a forked child that, when
// the tests run as root, gives up root for the user nobody first.
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace folio_test {

// Runs fn in a forked child without the right to write into read_only (a
// folder the test made and took the write right from) and returns the text
// fn returned.  nullopt when the child could not give up that right (root
// that cannot change its user, or a user who may write there all the same):
// the caller skips.  The folders leading to read_only must be open to others
// (mode 0755), since the child may run as nobody; so must be the program
// fn runs, when one is given (a build in a folder closed to others, such as
// a clone in a folder made by mktemp, makes the caller skip).  A child that
// dies gives "child failed".
inline std::optional<std::string> run_without_write_right(const std::string& read_only,
                                                          const std::function<std::string()>& fn,
                                                          const std::string& program = "")
{
    constexpr int kCannotDrop = 77;
    int fds[2];
    if (::pipe(fds) != 0) return std::string("child failed");
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::string("child failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        const uid_t nobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(kCannotDrop);
        if (::access(read_only.c_str(), W_OK) == 0) ::_exit(kCannotDrop);
        if (!program.empty() && ::access(program.c_str(), X_OK) != 0) ::_exit(kCannotDrop);
        const std::string text = fn();
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("child failed");
    return text;
}

}  // namespace folio_test
