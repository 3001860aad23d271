#include "os/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "os/posix/hooks.h"

namespace os {
namespace {

// A directory read whole when it is opened and sorted by name without
// regard to case (ties by bytes), as NTFS lists names, so that class paths
// come out the same on every machine. A read error met on the way is handed
// out after the entries read before it. The listing keeps its directory
// open, so that a subdirectory it hands out is opened from it by name
// rather than by walking its whole path again.
enum class entry_kind : unsigned char { file, directory, linked_file, linked_directory };

struct listed_entry {
    std::string name;
    entry_kind kind;
};

struct listing_state {
    std::string path;
    int fd = -1;
    std::vector<listed_entry> entries;
    std::size_t next = 0;
    int error = 0;
    ~listing_state() {
        if (fd >= 0) close(fd);
    }
};

// Open listings keep their descriptor only this deep; deeper levels are
// opened by their whole path, as if none were kept.
constexpr int kept_descriptors_limit = 64;
thread_local int kept_descriptors = 0;

struct failure_rule {
    std::string directory;
    int entries_before = 0;
    std::uint32_t error = 0;
};
failure_rule failure;
std::atomic<bool> types_unknown{false};
std::atomic<std::size_t> identities_asked{0};

entry_kind kind_of(int directory_fd, const char* name, unsigned char type) {
    if (type == DT_DIR) return entry_kind::directory;
    if (type != DT_LNK && type != DT_UNKNOWN) return entry_kind::file;
    struct stat st;
    if (type == DT_UNKNOWN) {
        // The entry itself: a link must not pass for what it leads to.
        if (fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entry_kind::file;
        if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode) ? entry_kind::directory : entry_kind::file;
    }
    // A link reads as what it leads to, as Windows reports a link to a
    // directory as a directory; a loop of links counts as one too.
    if (fstatat(directory_fd, name, &st, 0) != 0)
        return errno == ELOOP ? entry_kind::linked_directory : entry_kind::linked_file;
    return S_ISDIR(st.st_mode) ? entry_kind::linked_directory : entry_kind::linked_file;
}

// Reads the directory open at `fd` into `state`; false with errno when it
// cannot be read at all.
bool read_entries(int fd, listing_state* state) {
    const bool unknown = types_unknown.load(std::memory_order_relaxed);
#ifdef __linux__
    // Straight from the system, into one buffer reused for every directory.
    thread_local std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = getdents64(fd, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            state->error = errno;
            return true;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            state->entries.push_back({d->d_name, kind_of(fd, d->d_name, unknown ? static_cast<unsigned char>(DT_UNKNOWN) : d->d_type)});
        }
    }
#else
    int copy = dup(fd);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (copy >= 0) close(copy);
        return false;
    }
    for (;;) {
        errno = 0;
        dirent* d = readdir(dir);
        if (d == nullptr) {
            state->error = errno;
            break;
        }
        state->entries.push_back({d->d_name, kind_of(fd, d->d_name, unknown ? static_cast<unsigned char>(DT_UNKNOWN) : d->d_type)});
    }
    closedir(dir);
    return true;
#endif
}

bool hand_out(listing_state* state, directory_entry* entry) {
    if (state->next >= state->entries.size()) return false;
    listed_entry& next = state->entries[state->next++];
    entry->name = std::move(next.name);
    entry->is_directory = next.kind == entry_kind::directory || next.kind == entry_kind::linked_directory;
    entry->is_link = next.kind == entry_kind::linked_file || next.kind == entry_kind::linked_directory;
    return true;
}

// The listing of `path`, open at `fd` (which it takes over).
int start_listing(std::string path, int fd, bool failing, handle* listing, directory_entry* entry) {
    auto* state = new listing_state;
    state->path = std::move(path);
    state->fd = fd;
    if (!read_entries(fd, state)) {
        int error = errno;
        delete state;
        errno = error;
        return -1;
    }
    std::sort(state->entries.begin(), state->entries.end(), [](const listed_entry& a, const listed_entry& b) {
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
    if (kept_descriptors < kept_descriptors_limit) {
        ++kept_descriptors;
    } else {
        close(state->fd);
        state->fd = -1;
    }
    *listing = state;
    return 1;
}

int open_directory(int parent_fd, const char* name) {
    return openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens `directory` (as the caller names it) from `parent_fd` by `name`, or
// by its whole path when there is no parent.
int list_directory(const char* directory, int parent_fd, const char* name, handle* listing,
                   directory_entry* entry) {
    *listing = nullptr;
    bool failing = !failure.directory.empty() && failure.directory == directory;
    if (failing && failure.entries_before == 0) {
        errno = static_cast<int>(failure.error);
        return -1;
    }
    std::string path = *directory != '\0' ? directory : "/";
    int fd = parent_fd >= 0 ? open_directory(parent_fd, name) : open_directory(AT_FDCWD, path.c_str());
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    return start_listing(std::move(path), fd, failing, listing, entry);
}

}  // namespace

namespace posix {
void fail_directory_listing(const std::string& directory, int entries_before, std::uint32_t error) {
    failure = {directory, entries_before, error};
}
void pretend_unknown_entry_types(bool pretend) { types_unknown.store(pretend); }
std::size_t directories_identified() { return identities_asked.load(); }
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
    return list_directory(directory, -1, nullptr, listing, entry);
}

int list_first_below(handle parent, const char* directory, handle* listing, directory_entry* entry) {
    const auto* above = static_cast<const listing_state*>(parent);
    // Only the subdirectory just handed out, and only a real one: anything
    // else is opened by its whole path.
    if (above != nullptr && above->fd >= 0 && above->next > 0 &&
        above->entries[above->next - 1].kind == entry_kind::directory) {
        const std::string& base = above->path;
        std::size_t length = base == "/" ? 0 : base.size();
        if (std::strncmp(directory, base.c_str(), length) == 0 && directory[length] == '/' &&
            std::strchr(directory + length + 1, '/') == nullptr && directory[length + 1] != '\0')
            return list_directory(directory, above->fd, directory + length + 1, listing, entry);
    }
    return list_first(directory, listing, entry);
}

int identify_directory(const char* directory, directory_identity* identity) {
    identities_asked.fetch_add(1, std::memory_order_relaxed);
    struct stat st;
    if (stat(*directory != '\0' ? directory : "/", &st) != 0)
        return errno == ENOENT || errno == ELOOP ? 0 : -1;
    identity->volume = static_cast<std::uint64_t>(st.st_dev);
    identity->index = static_cast<std::uint64_t>(st.st_ino);
    return 1;
}

int list_next(handle listing, directory_entry* entry) {
    auto* state = static_cast<listing_state*>(listing);
    if (hand_out(state, entry)) return 1;
    if (state->error == 0) return 0;
    errno = state->error;
    return -1;
}

void list_close(handle listing) {
    auto* state = static_cast<listing_state*>(listing);
    if (state != nullptr && state->fd >= 0) --kept_descriptors;
    delete state;
}

}  // namespace os
