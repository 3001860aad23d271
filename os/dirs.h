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

}  // namespace os
