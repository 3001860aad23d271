// The Java runtime's library and the few system calls around the JVM: the
// platform family, loading a library and finding its entry points, the DLL
// search directory, and the waits and unhooking of the JVM's hooks.
// Natively the library is a shared object (dlopen), the platform counts as
// the NT family, and there is no DLL directory or message hook.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// GetVersionExA with OSVERSIONINFOEXA, then once more with the plain
// OSVERSIONINFOA. False (last error set) when both fail; else `nt_family`
// tells whether the platform identifier is VER_PLATFORM_WIN32_NT.
bool windows_version(bool* nt_family);

// LoadLibraryA; null (last error set) when the library cannot be loaded.
handle load_library(const char* path);
// GetProcAddress; null when the library has no such entry point.
void* library_entry_point(handle library, const char* name);
void free_library(handle library);

// SetDllDirectoryA, looked up by name in kernel32 on each call; null
// restores the default search order. False when the system has no such
// function (Windows before XP SP1, and natively).
bool set_dll_directory(const char* directory);

// Sleep.
void sleep_milliseconds(std::uint32_t milliseconds);
// UnhookWindowsHookEx.
bool unhook_windows_hook(handle hook);

}  // namespace os
