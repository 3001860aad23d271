// Files and directories as the class path and the runtime search see them:
// what a path names, whether a file opens for reading, and the listing of a
// directory's entries.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace os {

enum class path_type { missing, file, directory };

// GetFileAttributesA: missing when the attributes cannot be read.
path_type file_type(const char* path);

// True when `path` names a file that can be opened for reading (closed again
// at once); a directory and an empty path do not.
bool file_opens_for_reading(const char* path);

struct directory_entry {
    std::string name;
    // A directory, or a link that the system reports as one.
    bool is_directory = false;
    // A junction or symbolic link, to a directory or a file.
    bool is_link = false;
};

// Whether a reparse point of this tag stands for another name (a junction,
// a symbolic link, a mount point) rather than for data kept elsewhere, such
// as a cloud placeholder or a deduplicated file. A tag that Microsoft does
// not define counts as a link: what it leads to is unknown.
bool reparse_tag_is_link(std::uint32_t tag);

// The entries of `directory` in the order the system lists them ("." and
// ".." included where the system lists them); an empty `directory` is the
// root. Results: 1 an entry is in `entry`; 0 there is none (more); -1 the
// listing failed, with the system's error as the last error. list_first
// gives 0 when the system finds no file or no such file; list_next only
// when the listing has run out. A listing is closed on every way out.
int list_first(const char* directory, handle* listing, directory_entry* entry);
int list_next(handle listing, directory_entry* entry);
// list_first for `directory`, the subdirectory (its path, a separator and
// its name) that the open listing `parent` handed out last: the same
// results, the directory found from its parent where the system allows.
int list_first_below(handle parent, const char* directory, handle* listing, directory_entry* entry);
void list_close(handle listing);

// What makes a directory the same one by whatever path it is reached: its
// volume serial number and file index on Windows, device and inode natively.
struct directory_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const directory_identity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// The identity of the directory that `directory` leads to (links followed;
// an empty `directory` is the root, as for list_first). Results: 1 it is in
// `identity`; 0 the path leads nowhere: it, or the target of a link on it,
// does not exist, or its links cannot be resolved; -1 it could not be
// asked, with the system's error as the last error.
int identify_directory(const char* directory, directory_identity* identity);

}  // namespace os
