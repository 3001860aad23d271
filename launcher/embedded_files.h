// Extraction of the embedded files: at every start the files that the
// executable carries are written into the extraction directory, unless an
// up-to-date copy is there, and their paths are appended to the class path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/embedded_resource.h"
#include "os/os.h"

enum class extract_directory_status {
    ok,
    no_temporary_directory,  // none could be had (os::temporary_directory)
    unusable,                // a folder name that is no plain name, or a full path that does not fit
};

// Whether Windows' ANSI file calls take `full_path`, a path from its root:
// MAX_PATH counts the terminating NUL, so 259 characters are the most. When
// it does not fit, the last error says the name is too long.
bool path_fits(const std::string& full_path);

// The path from its root that a path of the extraction names, as Windows
// resolves it: the relative forms of locations 0 and 1 (".", ".\" and more)
// from `base`, the directory that "." stands for; any other as it is.
std::string full_extraction_path(const std::string& base, const std::string& path);

// The extraction directory of `location`, as the extraction names it: 0 ".",
// 1 the folder `folder` in ".", any other value that folder in the temporary
// directory. "." is `base`, the executable's directory: the extraction passes
// the current directory (the executable's then), the cleanup process the
// executable's directory found from its path, so that both judge the same
// full path. Nothing is created. On failure the last error tells why.
extract_directory_status derive_extract_directory(std::int32_t location, const std::string& folder,
                                                  const std::string& base, std::string* directory);

// Where the extraction puts `entry`: the directory, a separator and the name,
// in the OS's form.
std::string embedded_file_path(const std::string& directory, const embedded_file_entry& entry);

// Deletes the temporary copies in `directory` that starts which ended
// before moving them into place have left; those still being written stay.
void remove_abandoned_copies(const std::string& directory);

// A test's hold on the extraction: when set, called with a temporary copy's
// path just before each attempt to move it into place. Null in the launcher.
extern void (*before_copy_moved)(const char* temporary);

// A test's hold on the extraction: when set, called with the folder's path
// just before each attempt to set it aside. Null in the launcher.
extern void (*before_folder_set_aside)(const char* folder);

// A test's hold on the extraction: when set, called with the folder's path
// after each attempt to make it, just before it is opened. Null in the
// launcher.
extern void (*before_folder_opened)(const char* folder);

// Whether `file`, read from its start, has the entry's size and bytes.
bool holds_embedded_bytes(os::handle file, const embedded_file_entry& entry);

// Every folder in the temporary directory that copies are put in or taken
// from passes a test first: no link, and an owner of trust
// (os::held_directory_trust); with `must_be_private`, rights that let in
// nobody else either. hold_trusted_folder holds `path` (see
// os::open_directory_held) once it passes. True with a null `*folder` on
// Windows 9x, where no folder can be opened and so none is held or tested.
// False, with the reason as the last error, when the folder fails.
bool hold_trusted_folder(const std::string& path, bool must_be_private, os::handle* folder);

// The folders passed and held so far, those within the extraction folder
// that entries' names lead through.
struct folder_holds {
    std::vector<std::string> paths;
    std::vector<os::handle> handles;
};
// Holds each folder between `directory` and the copy of `entry` (a name may
// lead through folders) that `holds` does not hold yet, each once it passes
// the test. A folder that is not there is passed over: no copy can be in
// it. False, with `*failed` its path and the reason as the last error, at
// the first that fails; what was held stays in `holds`.
bool hold_folders_on_the_way(const std::string& directory, const embedded_file_entry& entry, folder_holds* holds,
                             std::string* failed);
void release_folder_holds(folder_holds* holds);

// In the temporary directory the extraction keeps the folder and each copy
// it hands to the class path open until the process ends, so that nobody can
// change them meanwhile. Tests let them go, as an ended launcher would.
void release_held_copies();

// The last step of load_configuration. Reports its own failures and returns
// false when it stopped; the launch goes on either way.
bool extract_embedded_files();
