// The registry: six small helpers that each open (or create) one key, do one
// thing with it and close it again, and the subkey enumeration that the Java
// runtime search needs. Natively there is no registry: every call answers as
// for a key that cannot be opened.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// The predefined keys the launcher uses.
enum class registry_root { local_machine, current_user };

// Value types, as the registry numbers them.
constexpr std::uint32_t registry_type_string = 1;         // REG_SZ
constexpr std::uint32_t registry_type_expand_string = 2;  // REG_EXPAND_SZ
constexpr std::uint32_t registry_type_binary = 3;         // REG_BINARY
constexpr std::uint32_t registry_type_dword = 4;          // REG_DWORD
constexpr std::uint32_t registry_type_dword_big_endian = 5;

// Results of the helpers: 0 success; -1 the key cannot be opened (or, for
// registry_create_key, neither created nor opened); 1 the key was opened but
// the value cannot be read or written, or has another type than asked for.
// Nothing is reported; on failure the registry's own status is left as the
// thread's last error, for a caller that reports it.

// Creates the key and any missing levels above it; an existing key is fine.
int registry_create_key(registry_root root, const char* path);
// Reads a REG_SZ or REG_EXPAND_SZ value as stored (nothing expanded) into
// `buffer`; no terminator is added, and a value longer than `size` bytes
// gives 1. After a result other than 0 the buffer holds no valid value.
int registry_read_string(registry_root root, const char* path, const char* name, char* buffer,
                         std::uint32_t size);
// The writers open the key, never create it; the text is stored with its
// terminator.
int registry_write_string(registry_root root, const char* path, const char* name, const char* text);
int registry_write_expand_string(registry_root root, const char* path, const char* name, const char* text);
// REG_DWORD only (REG_DWORD_BIG_ENDIAN is another type).
int registry_read_dword(registry_root root, const char* path, const char* name, std::uint32_t* value);
int registry_write_dword(registry_root root, const char* path, const char* name, std::uint32_t value);

// Opens a key for reading (KEY_READ, the program's own registry view); null
// when it cannot be opened.
handle registry_open_key(registry_root root, const char* path);
// Name of subkey `index` of an open key into `name`, an area of `size`
// characters; false on any failure, past the last subkey and also for a
// name that does not fit.
bool registry_enum_key(handle key, std::uint32_t index, char* name, std::uint32_t size);
void registry_close_key(handle key);

}  // namespace os
