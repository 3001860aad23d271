#include <windows.h>

#include "os/os.h"

namespace os {

std::size_t read_profile_string(const char* section, const char* key, const char* path, char* buf,
                                std::size_t size) {
    if (size == 0) return 0;
    return GetPrivateProfileStringA(section, key, "", buf, static_cast<DWORD>(size), path);
}

}  // namespace os
