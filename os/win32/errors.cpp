#include <windows.h>

#include "os/os.h"

namespace os {

std::uint32_t last_error() { return GetLastError(); }

void set_last_error(std::uint32_t code) { SetLastError(code); }

std::size_t system_error_text(std::uint32_t code, char* buf, std::size_t size) {
    if (size == 0) return 0;
    buf[0] = '\0';
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             LANG_USER_DEFAULT, buf, static_cast<DWORD>(size), nullptr);
    buf[size - 1] = '\0';
    return n;
}

}  // namespace os
