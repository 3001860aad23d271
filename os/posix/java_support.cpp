/*
 * Provides POSIX versions of support calls that exist only on Windows. The console handler and
 * special folder calls fail with ENOSYS. ansi_to_utf16 turns a C string into a UTF-16 array that
 * ends with a terminator. It decodes UTF-8 itself when the locale's codeset is UTF-8 or ASCII, and
 * uses mbrtowc otherwise. Both paths turn each bad byte into one U+FFFD.
 */
#include <errno.h>
#include <langinfo.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "os/java_support.h"

namespace os {
namespace {

constexpr std::uint32_t replacement = 0xFFFD;

// One code point of UTF-8 at `p` (n bytes left); *length is how many bytes
// it took. Malformed input gives the replacement character for one byte.
std::uint32_t decode_utf8(const unsigned char* p, std::size_t n, std::size_t* length) {
    *length = 1;
    unsigned char c = p[0];
    if (c < 0x80) return c;
    std::size_t extra;
    std::uint32_t point, minimum;
    // The lead byte sets the continuation count and the smallest legal result; for C3 A9, extra is
    // 1 and point goes from 0x03 to (0x03 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) extra = 1, point = c & 0x1F, minimum = 0x80;
    else if ((c & 0xF0) == 0xE0) extra = 2, point = c & 0x0F, minimum = 0x800;
    else if ((c & 0xF8) == 0xF0) extra = 3, point = c & 0x07, minimum = 0x10000;
    else return replacement;
    // The lead byte and its extra continuation bytes must all fit in the n bytes left, so extra +
    // 1 must not exceed n.
    if (extra >= n) return replacement;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return replacement;
        point = (point << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and the
    // surrogate range.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return replacement;
    *length = extra + 1;
    return point;
}

bool locale_is_utf8_or_ascii() {
    const char* codeset = nl_langinfo(CODESET);
    // A null codeset also takes the UTF-8 path.
    return codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

void append_utf16(std::vector<std::uint16_t>* out, std::uint32_t point) {
    if (point >= 0x10000) {
        // U+1F600 becomes 0xF600 here, then the pair 0xD83D, 0xDE00.
        point -= 0x10000;
        out->push_back(static_cast<std::uint16_t>(0xD800 + (point >> 10)));
        out->push_back(static_cast<std::uint16_t>(0xDC00 + (point & 0x3FF)));
    } else {
        out->push_back(static_cast<std::uint16_t>(point));
    }
}

}  // namespace

// No console control events natively.
bool add_console_ctrl_handler(console_ctrl_routine) {
    errno = ENOSYS;
    return false;
}

handle find_special_folder_lookup() {
    errno = ENOSYS;
    return nullptr;
}

bool special_folder_path(handle, int, char* buf, std::size_t size) {
    if (size > 0) buf[0] = '\0';
    errno = ENOSYS;
    return false;
}

int ansi_to_utf16(const char* text, std::uint16_t* units, int capacity) {
    if (text == nullptr || capacity < 0) {
        errno = EINVAL;
        return 0;
    }
    std::vector<std::uint16_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t n = std::strlen(text);
    if (locale_is_utf8_or_ascii()) {
        while (n > 0) {
            std::size_t length = 0;
            append_utf16(&out, decode_utf8(p, n, &length));
            p += length;
            n -= length;
        }
    } else {
        std::mbstate_t state{};
        while (n > 0) {
            wchar_t wide = 0;
            std::size_t length = std::mbrtowc(&wide, reinterpret_cast<const char*>(p), n, &state);
            // On an invalid, incomplete or null result, the shift state is reset and one U+FFFD
            // stands for a single byte.
            if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
                state = std::mbstate_t{};
                append_utf16(&out, replacement);
                length = 1;
            } else {
                append_utf16(&out, static_cast<std::uint32_t>(wide));
            }
            p += length;
            n -= length;
        }
    }
    out.push_back(0);
    int total = static_cast<int>(out.size());
    // A capacity of 0 only asks for the count, terminator included; a short buffer gets nothing
    // and 0.
    if (capacity == 0) return total;
    if (capacity < total) {
        errno = ENOBUFS;  // as ERROR_INSUFFICIENT_BUFFER
        return 0;
    }
    std::memcpy(units, out.data(), out.size() * sizeof(std::uint16_t));
    return total;
}

}  // namespace os
