#include "os/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "os/posix/hooks.h"

namespace os {
namespace {

// A directory read whole when it is opened, so that a deep scan holds no
// descriptor per level, and sorted by name without regard to case (ties by
// bytes), as NTFS lists names, so that class paths come out the same on
// every machine. A read error met on the way is handed out after the
// entries read before it.
struct listing_state {
    std::vector<directory_entry> entries;
    std::size_t next = 0;
    int error = 0;
};

struct failure_rule {
    std::string directory;
    int entries_before = 0;
    std::uint32_t error = 0;
};
failure_rule failure;

bool is_directory(const std::string& directory, const dirent* d) {
    if (d->d_type == DT_DIR) return true;
    if (d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) return false;
    // Links are followed, as Windows reports a link to a directory as one.
    // A loop of links counts as one too: its listing then fails and ends the
    // scan, where a walk that passed it over would double at every level of
    // a folder with two loops.
    struct stat st;
    std::string path = directory + "/" + d->d_name;
    if (stat(path.c_str(), &st) != 0) return errno == ELOOP;
    return S_ISDIR(st.st_mode);
}

bool hand_out(listing_state* state, directory_entry* entry) {
    if (state->next >= state->entries.size()) return false;
    *entry = std::move(state->entries[state->next++]);
    return true;
}

}  // namespace

namespace posix {
void fail_directory_listing(const std::string& directory, int entries_before, std::uint32_t error) {
    failure = {directory, entries_before, error};
}
}  // namespace posix

path_type file_type(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return path_type::missing;
    return S_ISDIR(st.st_mode) ? path_type::directory : path_type::file;
}

bool file_opens_for_reading(const char* path) {
    // Non-blocking, so that a FIFO cannot hang the caller.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return regular;
}

int list_first(const char* directory, handle* listing, directory_entry* entry) {
    *listing = nullptr;
    std::string path = *directory != '\0' ? directory : "/";
    bool failing = !failure.directory.empty() && failure.directory == directory;
    if (failing && failure.entries_before == 0) {
        errno = static_cast<int>(failure.error);
        return -1;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return errno == ENOENT ? 0 : -1;
    auto* state = new listing_state;
    for (;;) {
        errno = 0;
        dirent* d = readdir(dir);
        if (d == nullptr) {
            state->error = errno;
            break;
        }
        state->entries.push_back({d->d_name, is_directory(path, d)});
    }
    closedir(dir);
    std::sort(state->entries.begin(), state->entries.end(), [](const directory_entry& a, const directory_entry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    if (failing && static_cast<std::size_t>(failure.entries_before) < state->entries.size()) {
        state->entries.resize(static_cast<std::size_t>(failure.entries_before));
        state->error = static_cast<int>(failure.error);
    }
    if (!hand_out(state, entry)) {
        int error = state->error;
        delete state;
        if (error == 0) return 0;
        errno = error;
        return -1;
    }
    *listing = state;
    return 1;
}

int list_next(handle listing, directory_entry* entry) {
    auto* state = static_cast<listing_state*>(listing);
    if (hand_out(state, entry)) return 1;
    if (state->error == 0) return 0;
    errno = state->error;
    return -1;
}

void list_close(handle listing) { delete static_cast<listing_state*>(listing); }

}  // namespace os
