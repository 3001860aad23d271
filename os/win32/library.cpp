#include <windows.h>

#include "os/library.h"
#include "os/win32/system_function.h"
#include "os/win32/window_calls.h"

namespace os {

namespace win = win32::win;

bool windows_version(bool* nt_family) {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        // Systems that do not know the extended record refuse it.
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
    }
    *nt_family = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    return true;
}

handle load_library(const char* path) { return LoadLibraryA(path); }

void* library_entry_point(handle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void free_library(handle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool set_dll_directory(const char* directory) {
    using set_dll_directory_function = BOOL(WINAPI*)(LPCSTR);
    auto set = win32::loaded_system_function<set_dll_directory_function>("kernel32", "SetDllDirectoryA");
    if (set == nullptr) return false;
    set(directory);
    return true;
}

void sleep_milliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

bool unhook_windows_hook(handle hook) { return win::UnhookWindowsHookEx(static_cast<HHOOK>(hook)) != 0; }

}  // namespace os
