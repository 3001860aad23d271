#include "launcher/embedded_resource.h"

#include <cstring>
#include <set>
#include <string>

namespace {

std::uint32_t read32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens these as devices in any directory, whatever the extension.
bool is_device_name(const char* name, std::size_t length) {
    std::size_t base = 0;
    while (base < length && name[base] != '.') ++base;
    while (base > 0 && name[base - 1] == ' ') --base;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : devices) {
        std::size_t n = std::strlen(device);
        if (base != n) continue;
        std::size_t i = 0;
        while (i < n && upper(name[i]) == device[i]) ++i;
        if (i == n) return true;
    }
    // COM and LPT with a digit 0 to 9 or a superscript 1 to 3 (in the ANSI
    // code page 1252, as the generator writes names).
    unsigned char last = base == 4 ? static_cast<unsigned char>(name[3]) : 0;
    if ((last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3) {
        char a = upper(name[0]), b = upper(name[1]), c = upper(name[2]);
        if ((a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T')) return true;
    }
    return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// One directory level: not empty, not only dots and blanks (Windows drops
// trailing dots and blanks, so ". ." or ".. " would name a directory above),
// no character that Windows refuses or reads as a drive, stream or wildcard.
bool plain_component(const char* name, std::size_t length) {
    if (length == 0) return false;
    bool only_dots_and_blanks = true;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr("<>:\"|?*\\/", c) != nullptr) return false;
        if (c != '.' && c != ' ') only_dots_and_blanks = false;
    }
    return !only_dots_and_blanks && !is_device_name(name, length);
}

// The name as Windows compares it: each level without its trailing dots and
// blanks, letters in upper case (the ANSI code page 1252, as the generator
// writes names), either slash as the separator.
std::string folded_name(const char* name, std::size_t length) {
    std::string key;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && !is_separator(name[i])) continue;
        std::size_t end = i;
        while (end > start && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
        for (std::size_t k = start; k < end; ++k) {
            unsigned char c = static_cast<unsigned char>(name[k]);
            if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
                c = static_cast<unsigned char>(c - 0x20);
            else if (c == 0x9A || c == 0x9C || c == 0x9E)  // s, oe, z with caron or ligature
                c = static_cast<unsigned char>(c - 0x10);
            else if (c == 0xFF)  // y with diaeresis
                c = 0x9F;
            key += static_cast<char>(c);
        }
        if (i < length) key += '\\';
        start = i + 1;
    }
    return key;
}

}  // namespace

bool plain_file_name(const char* name, std::size_t length) { return plain_component(name, length); }

bool embedded_file_name_is_safe(const char* name, std::size_t length) {
    if (length == 0 || length > max_embedded_name_length) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || is_separator(name[i])) {
            if (!plain_component(name + start, i - start)) return false;
            start = i + 1;
        }
    }
    return true;
}

embedded_file_cursor first_embedded_file(const unsigned char* data, std::size_t size) {
    return {data, size, size >= 4 ? std::size_t{4} : size};
}

bool next_embedded_file(embedded_file_cursor* cursor, embedded_file_entry* entry) {
    std::size_t at = cursor->offset;
    std::size_t left = cursor->size - at;
    const void* end = left > 0 ? std::memchr(cursor->data + at, '\0', left) : nullptr;
    if (end == nullptr) return false;
    std::size_t name_length = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - (cursor->data + at));
    left -= name_length + 1;
    if (left < 12) return false;
    const unsigned char* fields = cursor->data + at + name_length + 1;
    std::uint32_t size = read32(fields + 8);
    if (size > left - 12) return false;
    entry->name = reinterpret_cast<const char*>(cursor->data + at);
    entry->name_length = name_length;
    entry->last_write_time = static_cast<std::uint64_t>(read32(fields)) | (static_cast<std::uint64_t>(read32(fields + 4)) << 32);
    entry->size = size;
    entry->data = fields + 12;
    cursor->offset = at + name_length + 1 + 12 + size;
    return true;
}

embedded_resource_check check_embedded_resource(const unsigned char* data, std::size_t size) {
    embedded_resource_check check;
    if (data == nullptr || size < 2) return check;
    if (size < 4) {
        check.status = embedded_resource_status::header_cut;
        return check;
    }
    check.has_count = true;
    check.file_count = static_cast<std::int32_t>(read32(data));
    std::set<std::string> names;
    embedded_file_cursor cursor = first_embedded_file(data, size);
    for (std::int32_t i = 0; i < check.file_count; ++i) {
        embedded_file_entry entry;
        if (!next_embedded_file(&cursor, &entry)) {
            check.status = embedded_resource_status::entry_cut;
            check.bad_entry = i;
            const char* name = reinterpret_cast<const char*>(data + cursor.offset);
            const void* end = cursor.offset < size ? std::memchr(name, '\0', size - cursor.offset) : nullptr;
            if (end != nullptr) {
                check.bad_name = name;
                check.bad_name_length = static_cast<std::size_t>(static_cast<const char*>(end) - name);
            }
            return check;
        }
        bool safe = embedded_file_name_is_safe(entry.name, entry.name_length);
        // Two entries that Windows takes for one file: one would overwrite the other.
        if (!safe || !names.insert(folded_name(entry.name, entry.name_length)).second) {
            check.status = safe ? embedded_resource_status::duplicate_name : embedded_resource_status::unsafe_name;
            check.bad_entry = i;
            check.bad_name = entry.name;
            check.bad_name_length = entry.name_length;
            return check;
        }
    }
    check.status = embedded_resource_status::valid;
    return check;
}
