#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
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
    long drain_left = -1;  // left behind by a close still to read; -1 before one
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
std::atomic<bool> random_fails{false};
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
    bool joined = false;
};

// The thread's own copy: its handle may be closed while it runs.
struct thread_start {
    thread_routine routine;
    void* parameter;
};

std::atomic<posix::thread_observer> observer{nullptr};

void* run_thread(void* data) {
    std::unique_ptr<thread_start> start(static_cast<thread_start*>(data));
    posix::thread_observer observe = observer.load();
    if (observe != nullptr) observe(start->routine, posix::thread_event::starting);
    start->routine(start->parameter);
    if (observe != nullptr) observe(start->routine, posix::thread_event::ended);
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
    auto* start = new thread_start{routine, parameter};
    posix::thread_observer observe = observer.load();
    if (observe != nullptr) observe(routine, posix::thread_event::created);
    int rc = pthread_create(&t->thread, nullptr, run_thread, start);
    if (rc != 0) {
        if (observe != nullptr) observe(routine, posix::thread_event::ended);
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

bool random_bytes(void* buffer, std::size_t size) {
    if (random_fails.load()) {
        errno = ENOSYS;
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Windows' rules for a pipe name, over FIFOs: a name that exists already is
// refused to the first-instance flag, and otherwise joined (another reader
// of the same FIFO, as Windows hands out another instance) while the
// instances that its first creator allowed are not all taken. A FIFO that
// some other process left is another program's pipe.
struct pipe_name_entry {
    std::uint32_t instances = 0;
    std::uint32_t max_instances = 0;
    bool made = false;  // this process made the FIFO and removes it
};
std::mutex names_lock;
pid_t names_owner = 0;
// Never destroyed: the exit handler below still needs it.
std::map<std::string, pipe_name_entry>& pipe_names() {
    static auto* names = new std::map<std::string, pipe_name_entry>;
    return *names;
}

// A process that ends without closing its pipe (its reader still runs, or
// a close gave up) leaves no FIFO behind. Not in a forked child that made
// none: the FIFOs are its parent's.
void remove_fifos_at_exit() {
    std::lock_guard<std::mutex> guard(names_lock);
    if (getpid() != names_owner) return;
    for (const auto& entry : pipe_names())
        if (entry.second.made) unlink(entry.first.c_str());
}

// Called under names_lock when an instance goes.
void release_name(const std::string& name) {
    auto it = pipe_names().find(name);
    if (it == pipe_names().end()) return;
    if (--it->second.instances > 0) return;
    if (it->second.made) unlink(name.c_str());
    pipe_names().erase(it);
}

}  // namespace

handle create_named_pipe(const char* name) { return posix::create_other_pipe(name, output_pipe_parameters); }

namespace posix {

handle create_other_pipe(const char* name, const named_pipe_parameters& parameters) {
    if (pipe_creation_fails.load()) {
        errno = EACCES;
        return invalid_handle();
    }
    std::lock_guard<std::mutex> guard(names_lock);
    if (names_owner != getpid()) {
        // A forked child: the names it inherited are its parent's.
        pipe_names().clear();
        names_owner = getpid();
    }
    static bool removed_at_exit = false;  // the handler is inherited too
    if (!removed_at_exit) removed_at_exit = std::atexit(remove_fifos_at_exit) == 0;
    auto p = std::make_unique<fifo_pipe>();
    p->path = name;
    pipe_name_entry& entry = pipe_names()[name];
    struct stat existing {};
    bool exists = entry.instances > 0 || lstat(name, &existing) == 0;
    auto refuse = [&](int error) {
        if (entry.instances == 0) pipe_names().erase(name);
        errno = error;
        return invalid_handle();
    };
    if (exists) {
        // ERROR_ACCESS_DENIED, ERROR_PIPE_BUSY on Windows.
        if ((parameters.open_mode & file_flag_first_pipe_instance) != 0) return refuse(EACCES);
        if (entry.instances > 0 && entry.instances >= entry.max_instances) return refuse(EBUSY);
        if (entry.instances == 0 && !S_ISFIFO(existing.st_mode)) return refuse(EEXIST);
    } else {
        if (mkfifo(name, 0600) != 0) return refuse(errno);
        entry.made = true;
        entry.max_instances = parameters.max_instances;
    }
    if (entry.instances == 0 && !entry.made) entry.max_instances = parameters.max_instances;
    ++entry.instances;
    // Opened without waiting for a writer; a read reports the end only once
    // a writer has come and gone.
    p->fifo = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (p->fifo < 0 || pipe2(p->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        if (p->fifo >= 0) close(p->fifo);
        release_name(p->path);
        errno = error;
        return invalid_handle();
    }
    return p.release();
}

}  // namespace posix

namespace {

// The bytes that the FIFO holds when a close first asks for the read to
// end. On Windows a write to this pipe (no buffer) returns only once the
// reader has its bytes, so whatever was written before the close is read;
// here they may still wait in the FIFO and are read first. Called under
// the pipe's lock.
long drain_point(fifo_pipe* p) {
    if (p->drain_left < 0) {
        int pending = 0;
        p->drain_left = ioctl(p->fifo, FIONREAD, &pending) == 0 ? pending : 0;
    }
    return p->drain_left;
}

}  // namespace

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
    // Leaves the read: a wake-up that came too late to end it is forgotten.
    auto done = [p](bool ok, int error) {
        p->reading = false;
        drain_wake(p);
        errno = error;
        return ok;
    };
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(p->lock);
            if (p->drain_left >= 0) {
                // A close has begun: what it left behind, then the end, as
                // ERROR_OPERATION_ABORTED on Windows.
                std::uint32_t wanted = static_cast<long>(size) > p->drain_left
                                           ? static_cast<std::uint32_t>(p->drain_left) : size;
                ssize_t n = wanted > 0 ? read(p->fifo, buffer, wanted) : -1;
                if (n > 0) {
                    p->drain_left -= n;
                    *bytes_read = static_cast<std::uint32_t>(n);
                    return done(true, 0);
                }
                p->drain_left = 0;
                return done(false, ECANCELED);
            }
            p->reading = true;
        }
        pollfd fds[2] = {{p->fifo, POLLIN, 0}, {p->wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            std::lock_guard<std::mutex> guard(p->lock);
            return done(false, errno);
        }
        std::lock_guard<std::mutex> guard(p->lock);
        if (p->drain_left >= 0) continue;  // woken by a close
        if (fds[0].revents == 0) {
            p->reading = false;
            continue;
        }
        ssize_t n = read(p->fifo, buffer, size);
        if (n > 0) {
            *bytes_read = static_cast<std::uint32_t>(n);
            return done(true, 0);
        }
        // The writers have gone: Windows fails the read (broken pipe).
        if (n == 0) return done(false, EPIPE);
        if (errno != EAGAIN && errno != EINTR) return done(false, errno);
        p->reading = false;
    }
}

namespace {

bool wake_reader(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    std::lock_guard<std::mutex> guard(p->lock);
    drain_point(p);
    if (!p->reading) return true;
    char byte = 0;
    return write(p->wake[1], &byte, 1) == 1;
}

}  // namespace

bool pipe_read_left_behind(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    std::lock_guard<std::mutex> guard(p->lock);
    return drain_point(p) > 0;
}

std::uint32_t cancelled_read_error() { return ECANCELED; }

bool flush_pipe(handle pipe) { return wake_reader(pipe); }

bool cancel_pipe_read(handle pipe) { return wake_reader(pipe); }

void close_pipe(handle pipe) {
    auto* p = static_cast<fifo_pipe*>(pipe);
    {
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
    std::lock_guard<std::mutex> guard(names_lock);
    release_name(p->path);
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

void fail_random_bytes(bool fail) { random_fails.store(fail); }

void fail_thread_start(bool fail) { thread_start_fails.store(fail); }

void observe_threads(thread_observer observe) { observer.store(observe); }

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
