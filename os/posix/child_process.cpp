#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "os/child_process.h"

namespace os {
namespace {

// The words of a command line: blanks separate them, double quotes group
// blanks and are dropped.
std::vector<std::string> command_words(const char* line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += *p;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

struct waitable_process {
    pid_t pid;
    int fd;  // a pidfd, or -1 where the kernel has none: then polled
};

std::int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool start_detached_process(const char* application, const char* command_line) {
    std::vector<std::string> words = command_words(command_line);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    // Exec failures come back through a pipe that a successful exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (middle == 0) {
        // A grandchild in a session of its own: nobody's child to reap, no
        // controlling terminal.
        setsid();
        pid_t child = fork();
        if (child == 0) {
            execv(application, argv.data());
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        _exit(child < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        errno = EAGAIN;
        return false;
    }
    if (n == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return false;
    }
    return true;
}

handle open_process_for_wait(std::uint32_t process_id) {
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT_MAX)) {
        errno = EINVAL;
        return nullptr;
    }
    pid_t pid = static_cast<pid_t>(process_id);
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno != ENOSYS) return nullptr;
        if (kill(pid, 0) != 0 && errno == ESRCH) return nullptr;
    }
    return new waitable_process{pid, fd};
}

bool wait_for_process(handle process, std::uint32_t milliseconds) {
    auto* p = static_cast<waitable_process*>(process);
    int timeout = milliseconds > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(milliseconds);
    if (p->fd >= 0) {
        struct pollfd pfd = {p->fd, POLLIN, 0};
        std::int64_t end = now_ms() + timeout;
        for (;;) {
            int left = static_cast<int>(end - now_ms());
            int r = poll(&pfd, 1, left > 0 ? left : 0);
            if (r > 0) return true;
            if (r == 0 || errno != EINTR) return false;
        }
    }
    std::int64_t end = now_ms() + timeout;
    while (kill(p->pid, 0) == 0 || errno != ESRCH) {
        if (now_ms() >= end) return false;
        struct timespec step = {0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    return true;
}

void close_process(handle process) {
    auto* p = static_cast<waitable_process*>(process);
    if (p == nullptr) return;
    if (p->fd >= 0) close(p->fd);
    delete p;
}

}  // namespace os
