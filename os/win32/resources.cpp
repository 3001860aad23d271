#include <windows.h>

#include "os/os.h"

namespace os {

int load_string(std::uint32_t id, char* buf, int size) {
    if (size <= 0) return 0;
    buf[0] = '\0';
    int n = LoadStringA(nullptr, id, buf, size);
    return n > 0 ? n : 0;
}

bool find_resource(std::uint32_t type, std::uint32_t id, const unsigned char** data, std::size_t* size) {
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    if (info == nullptr) return false;
    HGLOBAL loaded = LoadResource(nullptr, info);
    if (loaded == nullptr) return false;
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) return false;
    *data = static_cast<const unsigned char*>(bytes);
    *size = SizeofResource(nullptr, info);
    return true;
}

}  // namespace os
