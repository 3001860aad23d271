/*
 * printf-style formatting into a fixed buffer of nonzero size: the result is always terminated, a
 * longer text is cut, and an encoding error leaves it empty.
 */
#include "launcher/format.h"

#include <cstdio>

void vformat_into(char* buf, std::size_t size, const char* format, va_list args) {
    if (size == 0) return;
    int n = std::vsnprintf(buf, size, format, args);
    if (n < 0) buf[0] = '\0';
    buf[size - 1] = '\0';  // some C libraries leave a cut text unterminated
}

void format_into(char* buf, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vformat_into(buf, size, format, args);
    va_end(args);
}
