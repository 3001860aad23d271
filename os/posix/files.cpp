#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/files.h"
#include "os/posix/hooks.h"

namespace os {
namespace {

posix::file_fault fault = posix::file_fault::none;
std::uint32_t fault_error = 0;
std::atomic<posix::set_aside_observer> aside_observer{nullptr};

bool faulted(posix::file_fault operation) {
    if (fault != operation) return false;
    errno = static_cast<int>(fault_error);
    return true;
}

void tell_set_aside(const char* path, posix::set_aside_step step) {
    posix::set_aside_observer observe = aside_observer.load();
    if (observe != nullptr) observe(path, step);
}

// FILETIME counts from 1601; the Unix epoch lies this many seconds later.
constexpr std::int64_t epoch_difference = 11644473600;
constexpr std::int64_t units_per_second = 10000000;

handle wrap(int fd) { return reinterpret_cast<handle>(static_cast<std::intptr_t>(fd) + 1); }
int fd_of(handle file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1); }

// The exclusive lock stands for Windows' share mode of 0; a shared lock for
// an open that shares everything but fails against one that shares nothing.
bool take_lock(int fd, int kind = LOCK_EX) {
    if (flock(fd, kind | LOCK_NB) == 0) return true;
    int error = errno;
    close(fd);
    errno = error == EWOULDBLOCK ? EBUSY : error;
    return false;
}

handle open_for_reading(const char* path, int lock) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    return take_lock(fd, lock) ? wrap(fd) : nullptr;
}

// Windows' share modes beyond what flock tells: a held file carries an
// open-file-description read lock on its first byte, which stands for an
// open that denies writing and deleting to others. Any open may ask.
struct flock first_byte(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

bool denies_writing(int fd) {
    struct flock query = first_byte(F_WRLCK);
    return fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

bool deny_writing(int fd) {
    struct flock lock = first_byte(F_RDLCK);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool is_link(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether the file at `path` (a link itself, not followed) may be replaced
// or deleted as Windows would let it: not while an open keeps it without
// sharing, nor while one holds it (open_file_held).
bool may_replace(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return true;  // nothing there, or a link: replaced itself, never followed
    bool free = flock(fd, LOCK_SH | LOCK_NB) == 0 && !denies_writing(fd);
    close(fd);
    if (!free) errno = EBUSY;
    return free;
}

}  // namespace

namespace posix {
void inject_file_fault(file_fault which, std::uint32_t error) {
    fault = which;
    fault_error = error;
}

void observe_set_aside(set_aside_observer observer) { aside_observer.store(observer); }
}  // namespace posix

bool temporary_directory(char* buf, std::size_t size) {
    if (faulted(posix::file_fault::temporary_directory)) return false;
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    std::size_t n = std::strlen(dir);
    bool needs_separator = dir[n - 1] != '/';
    if (n + (needs_separator ? 1 : 0) + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buf, dir, n);
    if (needs_separator) buf[n++] = '/';
    buf[n] = '\0';
    return true;
}

bool create_directory(const char* path) { return mkdir(path, 0777) == 0; }

bool create_private_directory(const char* path) { return mkdir(path, 0700) == 0; }

bool remove_directory(const char* path) { return rmdir(path) == 0; }

bool delete_file(const char* path) {
    if (is_link(path)) {
        errno = ELOOP;
        return false;
    }
    // A file held open without sharing cannot be deleted on Windows either.
    // A held file keeps a shared lock, so this fails against it as well.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd >= 0) {
        if (!take_lock(fd)) return false;
        close(fd);
    }
    return unlink(path) == 0;
}

handle open_file_exclusive(const char* path) { return open_for_reading(path, LOCK_EX); }

handle open_file_shared(const char* path) { return open_for_reading(path, LOCK_SH); }

handle open_file_held(const char* path) {
    // Not blocking: a FIFO planted under the name must not stop the start.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP || is_link(path)) errno = ELOOP;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return nullptr;
    }
    if (!take_lock(fd, LOCK_SH)) return nullptr;
    if (!deny_writing(fd)) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return wrap(fd);
}

handle open_directory_held(const char* path) {
    if (faulted(posix::file_fault::open_directory)) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP || is_link(path)) errno = ELOOP;
        return nullptr;
    }
    // Nothing keeps a directory from being renamed here: the read lock
    // stands for Windows' hold without delete sharing, and
    // set_directory_aside honours it.
    if (!deny_writing(fd)) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    return wrap(fd);
}

namespace {

directory_trust trust_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return directory_trust::unknown;
    if (st.st_uid != geteuid() && st.st_uid != 0) return directory_trust::other_owner;
    return (st.st_mode & 077) != 0 ? directory_trust::open_to_others : directory_trust::private_to_these;
}

}  // namespace

directory_trust held_directory_trust(handle directory, const char*) { return trust_of(fd_of(directory)); }

namespace {

// The rename goes by path here, where Windows renames the handle's own
// object: set-asides of one directory take turns on its lock, so that none
// renames it, and makes a new one at its name, between another's comparison
// and its rename. One that finds the turn taken gives way as to a hold
// (EBUSY): whoever else may open the folder could keep the lock for good.
bool take_set_aside_turn(int fd, const char* path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
        tell_set_aside(path, posix::set_aside_step::gave_way);
        errno = EBUSY;
    }
    return false;
}

}  // namespace

bool set_directory_aside(const char* path, const char* to) {
    if (faulted(posix::file_fault::set_aside)) return false;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP || is_link(path)) errno = ELOOP;
        return false;
    }
    tell_set_aside(path, posix::set_aside_step::opened);
    bool done = false;
    int error = 0;
    switch (trust_of(fd)) {
        case directory_trust::private_to_these:
            done = true;
            break;
        case directory_trust::open_to_others: {
            // No rename by handle here: the path must still name what was
            // tested, and nobody may hold it.
            struct stat held, named;
            if (!take_set_aside_turn(fd, path)) {
                error = errno;
            } else if (denies_writing(fd)) {
                error = EBUSY;
            } else if (fstat(fd, &held) != 0 || lstat(path, &named) != 0) {
                error = errno;
            } else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
                done = true;  // another one is there now, to be looked at anew
            } else {
                tell_set_aside(path, posix::set_aside_step::compared);
                done = renameat2(AT_FDCWD, path, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
                if (done) {
                    tell_set_aside(path, posix::set_aside_step::renamed);
                } else {
                    error = errno;
                }
            }
            break;
        }
        case directory_trust::other_owner:
            error = EACCES;
            break;
        case directory_trust::unknown:
            error = errno;
            break;
    }
    close(fd);
    errno = error;
    return done;
}

handle create_replacement_file(const char* path) {
    if (faulted(posix::file_fault::create)) return nullptr;
    // O_EXCL: a name taken by a file or a link, even a dangling one, fails.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (!take_lock(fd)) return nullptr;
    return wrap(fd);
}

bool replace_file(const char* from, const char* to) {
    if (faulted(posix::file_fault::replace)) return false;
    if (!may_replace(to)) return false;
    return std::rename(from, to) == 0;
}

bool delete_unused_file(const char* path) { return delete_file(path); }

void close_file(handle file) {
    if (file != nullptr) close(fd_of(file));
}

bool file_size(handle file, std::uint64_t* size) {
    if (faulted(posix::file_fault::file_size)) return false;
    struct stat st;
    if (fstat(fd_of(file), &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool file_last_write_time(handle file, std::uint64_t* filetime) {
    if (faulted(posix::file_fault::last_write_time)) return false;
    struct stat st;
    if (fstat(fd_of(file), &st) != 0) return false;
    std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) + epoch_difference;
    if (seconds < 0) {
        errno = EOVERFLOW;
        return false;
    }
    *filetime = static_cast<std::uint64_t>(seconds) * units_per_second +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
    return true;
}

bool set_file_last_write_time(handle file, std::uint64_t filetime) {
    if (faulted(posix::file_fault::set_last_write_time)) return false;
    if (filetime > static_cast<std::uint64_t>(INT64_MAX)) {  // no valid FILETIME either
        errno = EINVAL;
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(filetime / units_per_second) - epoch_difference);
    times[1].tv_nsec = static_cast<long>(filetime % units_per_second) * 100;
    return futimens(fd_of(file), times) == 0;
}

bool write_file(handle file, const void* data, std::uint32_t size, std::uint32_t* written) {
    *written = 0;
    if (faulted(posix::file_fault::write)) return false;
    std::size_t count = size;
    if (fault == posix::file_fault::short_write) count /= 2;
    ssize_t n = write(fd_of(file), data, count);
    if (n < 0) return false;
    *written = static_cast<std::uint32_t>(n);
    return true;
}

bool read_file(handle file, void* data, std::uint32_t size, std::uint32_t* read_bytes) {
    *read_bytes = 0;
    ssize_t n = read(fd_of(file), data, size);
    if (n < 0) return false;
    *read_bytes = static_cast<std::uint32_t>(n);
    return true;
}

std::uint32_t error_invalid_data() { return EBADMSG; }
std::uint32_t error_invalid_name() { return EINVAL; }
std::uint32_t error_name_too_long() { return ENAMETOOLONG; }
std::uint32_t error_disk_full() { return ENOSPC; }
std::uint32_t error_sharing_violation() { return EBUSY; }
std::uint32_t error_link_refused() { return ELOOP; }
std::uint32_t error_untrusted_owner() { return EACCES; }
bool error_is_not_found(std::uint32_t error) { return error == ENOENT; }

}  // namespace os
