#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "os/library.h"
#include "os/posix/hooks.h"

namespace os {

// The native build stands for the NT family: no Windows 9x paths.
bool windows_version(bool* nt_family) {
    *nt_family = true;
    return true;
}

handle load_library(const char* path) {
    handle library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) errno = ENOEXEC;
    return library;
}

void* library_entry_point(handle library, const char* name) { return dlsym(library, name); }

namespace {
std::atomic<int> libraries_freed{0};
}  // namespace

namespace posix {
int freed_libraries() { return libraries_freed.load(); }
}  // namespace posix

void free_library(handle library) {
    if (library == nullptr) return;
    ++libraries_freed;
    dlclose(library);
}

bool set_dll_directory(const char*) { return false; }

void sleep_milliseconds(std::uint32_t milliseconds) {
    timespec delay{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// There are no message hooks natively.
bool unhook_windows_hook(handle) {
    errno = ENOSYS;
    return false;
}

}  // namespace os
