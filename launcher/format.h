// printf-style formatting into fixed areas: a text longer than its area is
// cut at the area's end, never overflowed.
#pragma once

#include <cstdarg>
#include <cstddef>

void format_into(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void vformat_into(char* buf, std::size_t size, const char* format, va_list args);
