#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

// The FIFO's read end and a wake-up channel. A flush or a cancel wakes the
// read that is waiting at that moment, as CancelIoEx does on Windows; a
// read that starts afterwards is not touched.
struct fifo_pipe {
    int fifo = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::mutex lock;
    bool reading = false;
};

// Closed pipes keep their descriptors until the process ends, so that a
// reader still waking up never reads a descriptor that was reused.
std::mutex retired_lock;
std::vector<std::unique_ptr<fifo_pipe>>& retired_pipes() {
    static std::vector<std::unique_ptr<fifo_pipe>> pipes;
    return pipes;
}

// The seams of posix/hooks.h.
std::atomic<bool> pipe_creation_fails{false};
std::atomic<bool> thread_start_fails{false};
std::mutex held_lock;
std::condition_variable held_changed;
bool reads_held = false;
int reads_waiting = 0;

void drain_wake(fifo_pipe* p) {
    char bytes[16];
    while (read(p->wake[0], bytes, sizeof bytes) > 0) {
    }
}

struct posix_thread {
    pthread_t thread{};
    thread_routine routine = nullptr;
    void* parameter = nullptr;
    bool joined = false;
};

void* run_thread(void* data) {
    auto* t = static_cast<posix_thread*>(data);
    t->routine(t->parameter);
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
    if (thread_start_fails.load()) {
        errno = EAGAIN;
        return nullptr;
    }
    auto* t = new posix_thread;
    t->routine = routine;
    t->parameter = parameter;
    int rc = pthread_create(&t->thread, nullptr, run_thread, t);
    if (rc != 0) {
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
    if (pipe_creation_fails.load()) {
        errno = EACCES;
        return invalid_handle();
    }
    auto p = std::make_unique<fifo_pipe>();
    if (mkfifo(name, 0600) != 0) return invalid_handle();
    p->path = name;
    // Opened without waiting for a writer; a read reports the end only once
    // a writer has come and gone.
    p->fifo = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (p->fifo < 0 || pipe2(p->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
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
    {
        // A held read waits here, out of reach of every wake-up.
        std::unique_lock<std::mutex> guard(held_lock);
        ++reads_waiting;
        held_changed.wait(guard, [] { return !reads_held; });
        --reads_waiting;
    }
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->reading = true;
    }
    // Leaves the read: a wake-up that came too late to end it is forgotten.
    auto done = [p](bool ok, int error) {
        std::lock_guard<std::mutex> guard(p->lock);
        p->reading = false;
        drain_wake(p);
        errno = error;
        return ok;
    };
    for (;;) {
        pollfd fds[2] = {{p->fifo, POLLIN, 0}, {p->wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return done(false, errno);
        }
        // Woken by a flush or a cancel, as ERROR_OPERATION_ABORTED on Windows.
        if (fds[1].revents != 0) return done(false, ECANCELED);
        ssize_t n = read(p->fifo, buffer, size);
        if (n > 0) {
            *bytes_read = static_cast<std::uint32_t>(n);
            return done(true, 0);
        }
        // The writers have gone: Windows fails the read (broken pipe).
        if (n == 0) return done(false, EPIPE);
        if (errno != EAGAIN && errno != EINTR) return done(false, errno);
    }
}

namespace {

bool wake_reader(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    std::lock_guard<std::mutex> guard(p->lock);
    if (!p->reading) return true;
    char byte = 0;
    return write(p->wake[1], &byte, 1) == 1;
}

}  // namespace

std::uint32_t cancelled_read_error() { return ECANCELED; }

bool flush_pipe(handle pipe) { return wake_reader(pipe); }

bool cancel_pipe_read(handle pipe) { return wake_reader(pipe); }

void close_pipe(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    unlink(p->path.c_str());
    std::lock_guard<std::mutex> guard(retired_lock);
    for (const auto& retired : retired_pipes()) {
        // As a handle closed twice: the second close could hit a reused one.
        if (retired.get() == p) {
            std::fprintf(stderr, "pipe closed twice\n");
            std::abort();
        }
    }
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

void fail_pipe_creation(bool fail) { pipe_creation_fails.store(fail); }

void fail_thread_start(bool fail) { thread_start_fails.store(fail); }

int held_pipe_reads() {
    std::lock_guard<std::mutex> guard(held_lock);
    return reads_waiting;
}

void hold_pipe_reads(bool held) {
    {
        std::lock_guard<std::mutex> guard(held_lock);
        reads_held = held;
    }
    held_changed.notify_all();
}

}  // namespace posix

}  // namespace os
