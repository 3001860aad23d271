#include <windows.h>

#include "os/os.h"

namespace os {

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool executable_path(char* buf, std::size_t size) {
    DWORD n = GetModuleFileNameA(nullptr, buf, static_cast<DWORD>(size));
    if (n == 0) return false;
    if (n >= size) {  // cut: the path does not fit
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

bool get_current_directory(char* buf, std::size_t size) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buf);
    if (n == 0) return false;
    if (n >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

bool set_current_directory(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

bool set_priority_class(std::uint32_t priority_class) {
    return SetPriorityClass(GetCurrentProcess(), priority_class) != FALSE;
}

std::uint32_t get_priority_class() { return GetPriorityClass(GetCurrentProcess()); }

}  // namespace os
