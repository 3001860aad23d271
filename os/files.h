// Files and directories: what the extraction of embedded files and the
// cleanup process need. File times are Win32 FILETIME values (100 ns units
// since 1601-01-01 UTC) on every side; the native build maps them to and from
// the file system's own times. Opens "without sharing" keep every other open
// of the same file out while the handle lives: on Windows by the share mode,
// natively by an exclusive advisory lock, which these calls also honour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace os {

// GetTempPathA: the temporary directory, ending with the path separator;
// false (last error set) when it cannot be read or does not fit `size`.
bool temporary_directory(char* buf, std::size_t size);
bool create_directory(const char* path);
bool remove_directory(const char* path);
bool delete_file(const char* path);

// An existing file opened for reading without sharing; null on failure.
handle open_file_exclusive(const char* path);
// A file created or truncated for writing without sharing; null on failure.
handle create_file_exclusive(const char* path);
void close_file(handle file);
bool file_size(handle file, std::uint64_t* size);
bool file_last_write_time(handle file, std::uint64_t* filetime);
// Sets the last-write time only; creation and last-access times stay.
bool set_file_last_write_time(handle file, std::uint64_t filetime);
// One write of `size` bytes; `written` tells how many went out.
bool write_file(handle file, const void* data, std::uint32_t size, std::uint32_t* written);

// Error codes for failures the launcher finds itself, so the reason shown
// with a message is the system's text for them.
std::uint32_t error_invalid_data();
std::uint32_t error_invalid_name();
std::uint32_t error_name_too_long();
std::uint32_t error_disk_full();

}  // namespace os
