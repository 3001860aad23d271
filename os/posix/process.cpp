/*
 * Answers process queries with POSIX calls: the process id, the executable path from
 * /proc/self/exe and the working directory. A nonzero id set by pretend_process_id is returned
 * instead of getpid. Priority classes are unsupported.
 */
#include <cerrno>
#include <unistd.h>

#include <atomic>

#include "os/os.h"
#include "os/posix/hooks.h"

namespace os {

namespace {
std::atomic<std::uint32_t> pretended_id{0};
}

void posix::pretend_process_id(std::uint32_t id) { pretended_id = id; }

std::uint32_t current_process_id() {
    std::uint32_t id = pretended_id;
    return id != 0 ? id : static_cast<std::uint32_t>(getpid());
}

bool executable_path(char* buf, std::size_t size) {
    if (size == 0) return false;
    ssize_t n = readlink("/proc/self/exe", buf, size);
    if (n < 0) return false;
    // readlink neither terminates nor reports truncation, so a result that fills all size bytes
    // counts as too long.
    if (static_cast<std::size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    buf[n] = '\0';
    return true;
}

bool get_current_directory(char* buf, std::size_t size) { return getcwd(buf, size) != nullptr; }

bool set_current_directory(const char* path) { return chdir(path) == 0; }

// Priority classes are Windows' own.
bool set_priority_class(std::uint32_t) {
    errno = ENOSYS;
    return false;
}

std::uint32_t get_priority_class() { return 0; }

}  // namespace os
