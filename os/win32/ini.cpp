#include <windows.h>

#include "os/os.h"

namespace os {

bool file_is_readable(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::size_t read_profile_string(const char* section, const char* key, const char* path, char* buf,
                                std::size_t size) {
    if (size == 0) return 0;
    return GetPrivateProfileStringA(section, key, "", buf, static_cast<DWORD>(size), path);
}

}  // namespace os
