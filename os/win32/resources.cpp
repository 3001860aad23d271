#include <windows.h>

#include <vector>

#include "os/os.h"

namespace os {
namespace {

// How many of the `size` converted bytes at `text` can be kept without
// cutting a character in two, at most `room`: what LoadStringA keeps when
// the buffer is too small.
int whole_characters(const char* text, int size, int room) {
    if (size <= room) return size;
    CPINFO info;
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize <= 1) return room;
    if (GetACP() == CP_UTF8) return utf8_whole_prefix(text, size, room);
    int n = 0;
    while (n < room) {
        int width = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[n])) ? 2 : 1;
        if (n + width > room) break;
        n += width;
    }
    return n;
}

}  // namespace

// Read from the string-table block through kernel32, as LoadStringA reads
// it (user32 is not loaded for this alone): block id/16+1 found by the same
// language search, sixteen counted UTF-16 texts, the one wanted converted to
// the ANSI code page, cut at whole characters to fit, and terminated.
int load_string(std::uint32_t id, char* buf, int size) {
    if (size <= 0) return 0;
    buf[0] = '\0';
    HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA((id & 0xFFFF) / 16 + 1), MAKEINTRESOURCEA(6));
    if (info == nullptr) return 0;
    HGLOBAL loaded = LoadResource(nullptr, info);
    const WCHAR* units = loaded != nullptr ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (units == nullptr) return 0;
    const WCHAR* end = units + SizeofResource(nullptr, info) / sizeof(WCHAR);
    for (std::uint32_t skip = id & 15; skip > 0 && units < end; --skip) units += *units + 1;
    if (units >= end || *units == 0 || *units > end - units - 1 || size == 1) return 0;
    int length = *units;
    const WCHAR* text = units + 1;

    int needed = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return 0;
    int room = size - 1;
    int n;
    if (needed <= room) {
        n = WideCharToMultiByte(CP_ACP, 0, text, length, buf, room, nullptr, nullptr);
    } else {
        std::vector<char> whole(static_cast<std::size_t>(needed));
        needed = WideCharToMultiByte(CP_ACP, 0, text, length, whole.data(), needed, nullptr, nullptr);
        n = whole_characters(whole.data(), needed, room);
        CopyMemory(buf, whole.data(), static_cast<SIZE_T>(n));
    }
    if (n < 0) n = 0;
    buf[n] = '\0';
    return n;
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
