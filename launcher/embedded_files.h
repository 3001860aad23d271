// Extraction of the embedded files: at every start the files that the
// executable carries are written into the extraction directory, unless an
// up-to-date copy is there, and their paths are appended to the class path.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/embedded_resource.h"

enum class extract_directory_status {
    ok,
    no_temporary_directory,  // GetTempPathA failed
    unusable,                // a folder name that is no plain name, or a path over 260 characters
};

// The extraction directory of `location`: 0 `base` itself, 1 the folder
// `folder` in `base`, any other value that folder in the temporary
// directory. Nothing is created. The extraction passes "." (the executable's
// directory is current then), the cleanup process the executable's directory.
// On failure the last error tells why.
extract_directory_status derive_extract_directory(std::int32_t location, const std::string& folder,
                                                  const std::string& base, std::string* directory);

// Where the extraction puts `entry`: the directory, a separator and the name,
// in the OS's form.
std::string embedded_file_path(const std::string& directory, const embedded_file_entry& entry);

// Deletes the temporary copies in `directory` that starts which ended
// before moving them into place have left; those still being written stay.
void remove_abandoned_copies(const std::string& directory);

// The last step of load_configuration. Reports its own failures and returns
// false when it stopped; the launch goes on either way.
bool extract_embedded_files();
