/*
 * Keeps the last-error code in errno and writes the strerror text for a code into a caller's
 * buffer, cut to fit, ending in a line break.
 */
#include <cerrno>
#include <cstring>

#include "os/os.h"

namespace os {

std::uint32_t last_error() { return static_cast<std::uint32_t>(errno); }

void set_last_error(std::uint32_t code) { errno = static_cast<int>(code); }

std::size_t system_error_text(std::uint32_t code, char* buf, std::size_t size) {
    if (size == 0) return 0;
    buf[0] = '\0';
    // Code 0 leaves an empty string and returns 0.
    if (code == 0) return 0;
    const char* text = std::strerror(static_cast<int>(code));
    std::size_t n = std::strlen(text);
    // Keeps room for the line break and the terminator. With size 10 and a 20-character text, n
    // becomes 8 and the call returns 9.
    if (n + 2 > size) n = size - 2 < size ? size - 2 : 0;
    std::memcpy(buf, text, n);
    buf[n] = '\n';  // system texts end with a line break of their own
    buf[n + 1] = '\0';
    return n + 1;
}

}  // namespace os
