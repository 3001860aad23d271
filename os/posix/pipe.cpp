#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "os/pipe.h"
#include "os/posix/hooks.h"

namespace os {

namespace {

// The FIFO's read end and a wake-up channel: flushing writes to it, which
// ends a waiting read as FlushFileBuffers does on Windows.
struct fifo_pipe {
    int fifo = -1;
    int wake[2] = {-1, -1};
    std::string path;
    long drain_left = -1;  // bytes still to read once woken; -1 before
};

// Closed pipes keep their descriptors until the process ends, so that a
// reader still waking up never reads a descriptor that was reused.
std::mutex retired_lock;
std::vector<std::unique_ptr<fifo_pipe>>& retired_pipes() {
    static std::vector<std::unique_ptr<fifo_pipe>> pipes;
    return pipes;
}

struct posix_thread {
    pthread_t thread{};
    bool joined = false;
};

// The thread's own copy: its handle may be closed while it runs.
struct thread_start {
    thread_routine routine;
    void* parameter;
};

void* run_thread(void* data) {
    std::unique_ptr<thread_start> start(static_cast<thread_start*>(data));
    start->routine(start->parameter);
    return nullptr;
}

posix::fake_console* console = nullptr;

posix::fake_console* console_of(handle h) {
    if (console == nullptr || h != console) {
        errno = ENOSYS;
        return nullptr;
    }
    return console;
}

}  // namespace

static_assert(sizeof(std::mutex) <= sizeof(lock_area::bytes), "lock area too small");

void initialize_lock(lock_area* lock) { new (lock->bytes) std::mutex(); }

void enter_lock(lock_area* lock) { std::launder(reinterpret_cast<std::mutex*>(lock->bytes))->lock(); }

void leave_lock(lock_area* lock) { std::launder(reinterpret_cast<std::mutex*>(lock->bytes))->unlock(); }

handle start_thread(thread_routine routine, void* parameter) {
    auto* t = new posix_thread;
    auto* start = new thread_start{routine, parameter};
    int rc = pthread_create(&t->thread, nullptr, run_thread, start);
    if (rc != 0) {
        delete start;
        delete t;
        errno = rc;
        return nullptr;
    }
    return t;
}

void wait_thread(handle thread) {
    auto* t = static_cast<posix_thread*>(thread);
    if (t == nullptr || t->joined) return;
    pthread_join(t->thread, nullptr);
    t->joined = true;
}

bool wait_thread_for(handle thread, std::uint32_t milliseconds) {
    auto* t = static_cast<posix_thread*>(thread);
    if (t == nullptr || t->joined) return true;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(t->thread, nullptr, &deadline) != 0) return false;
    t->joined = true;
    return true;
}

void close_thread(handle thread) {
    auto* t = static_cast<posix_thread*>(thread);
    if (t == nullptr) return;
    if (!t->joined) pthread_detach(t->thread);
    delete t;
}

const char* pipe_name_prefix() { return "/tmp/tessaly-pipe-"; }

handle create_named_pipe(const char* name) {
    auto p = std::make_unique<fifo_pipe>();
    if (mkfifo(name, 0600) != 0) return invalid_handle();
    p->path = name;
    // Opened without waiting for a writer; a read reports the end only once
    // a writer has come and gone.
    p->fifo = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (p->fifo < 0 || pipe2(p->wake, O_CLOEXEC) != 0) {
        int error = errno;
        if (p->fifo >= 0) close(p->fifo);
        unlink(name);
        errno = error;
        return invalid_handle();
    }
    return p.release();
}

bool read_pipe(handle pipe, void* buffer, std::uint32_t size, std::uint32_t* bytes_read) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    *bytes_read = 0;
    for (;;) {
        pollfd fds[2] = {{p->fifo, POLLIN, 0}, {p->wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Bytes written before the wake-up are still read: a writer's call on
        // the Windows pipe (no buffer) returns only once they were read.
        // What comes after it is not waited for.
        bool woken = fds[1].revents != 0;
        if (woken && p->drain_left < 0) {
            int pending = 0;
            p->drain_left = ioctl(p->fifo, FIONREAD, &pending) == 0 ? pending : 0;
        }
        if (woken && p->drain_left == 0) {
            errno = ECANCELED;  // woken by a flush, as ERROR_IO_PENDING on Windows
            return false;
        }
        if (woken || fds[0].revents != 0) {
            std::uint32_t wanted = woken && static_cast<long>(size) > p->drain_left
                                       ? static_cast<std::uint32_t>(p->drain_left) : size;
            ssize_t n = read(p->fifo, buffer, wanted);
            if (n > 0) {
                if (woken) p->drain_left -= n;
                *bytes_read = static_cast<std::uint32_t>(n);
                return true;
            }
            if (n == 0) {
                // The writers have gone: Windows fails the read (broken pipe).
                errno = EPIPE;
                return false;
            }
            if (errno != EAGAIN && errno != EINTR) return false;
            if (woken) p->drain_left = 0;
        }
    }
}

bool flush_pipe(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    char byte = 0;
    return write(p->wake[1], &byte, 1) == 1;
}

void close_pipe(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    unlink(p->path.c_str());
    std::lock_guard<std::mutex> guard(retired_lock);
    retired_pipes().emplace_back(p);
}

void write_stderr_bytes(const char* data, std::size_t n) {
    std::fwrite(data, 1, n, stderr);
    std::fflush(stderr);
}

handle std_output_handle() { return console; }

bool console_buffer(handle h, console_buffer_info* info) {
    posix::fake_console* c = console_of(h);
    if (c == nullptr) return false;
    if (c->fail_info) {
        errno = EIO;
        return false;
    }
    info->columns = c->columns;
    info->rows = c->rows;
    info->attribute = c->attribute;
    return true;
}

bool read_console_cells(handle h, console_cell* cells, int columns, int first_row, int rows) {
    posix::fake_console* c = console_of(h);
    if (c == nullptr) return false;
    int index = static_cast<int>(c->reads.size());
    c->reads.emplace_back(first_row, rows);
    if (index == c->fail_read || columns != c->columns || first_row < 0 || rows <= 0 ||
        first_row + rows > c->rows) {
        errno = EIO;
        return false;
    }
    for (int i = 0; i < columns * rows; ++i) cells[i] = c->cells[static_cast<std::size_t>(first_row * columns + i)];
    return true;
}

bool fill_console_characters(handle h, char character, std::uint32_t count) {
    posix::fake_console* c = console_of(h);
    if (c == nullptr) return false;
    if (c->fail_characters) {
        errno = EIO;
        return false;
    }
    for (std::uint32_t i = 0; i < count && i < c->cells.size(); ++i) c->cells[i].ascii = character;
    return true;
}

bool fill_console_attribute(handle h, std::uint16_t attribute, std::uint32_t count) {
    posix::fake_console* c = console_of(h);
    if (c == nullptr) return false;
    if (c->fail_attribute) {
        errno = EIO;
        return false;
    }
    for (std::uint32_t i = 0; i < count && i < c->cells.size(); ++i) c->cells[i].attribute = attribute;
    return true;
}

namespace posix {

void use_fake_console(fake_console* fake) { console = fake; }

}  // namespace posix

}  // namespace os
