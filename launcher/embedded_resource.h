// The embedded-files resource (RCDATA 16000) as data: a signed 32-bit count,
// then per file a NUL-terminated name, the FILETIME of its last write, a
// 32-bit size and the bytes, all little-endian and unpadded. Reading it
// needs no OS call, so a damaged resource is judged here, before anything is
// written or deleted.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t embedded_files_resource_id = 16000;
constexpr std::size_t max_embedded_name_length = 260;

struct embedded_file_entry {
    const char* name;  // terminated inside the resource
    std::size_t name_length;
    std::uint64_t last_write_time;  // FILETIME
    std::uint32_t size;
    const unsigned char* data;
};

enum class embedded_resource_status {
    no_files,        // fewer than 2 bytes: the resource of a build without files
    valid,           // a count and that many sound entries (none for a count of 0 or less)
    header_cut,      // 2 or 3 bytes: no count to read
    entry_cut,       // an entry runs past the end: fewer entries than the count
    unsafe_name,     // a name that could leave the extraction directory, or none
    duplicate_name,  // a name that Windows takes for an earlier entry's
};

struct embedded_resource_check {
    embedded_resource_status status = embedded_resource_status::no_files;
    bool has_count = false;
    std::int32_t file_count = 0;
    // The entry at fault, and its name when that could be read (else null).
    std::int32_t bad_entry = -1;
    const char* bad_name = nullptr;
    std::size_t bad_name_length = 0;
};

// Walks the whole resource once; reads nothing outside data[0, size).
embedded_resource_check check_embedded_resource(const unsigned char* data, std::size_t size);

// The entries one by one, from the first.
struct embedded_file_cursor {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
};
embedded_file_cursor first_embedded_file(const unsigned char* data, std::size_t size);
// Reads the entry at the cursor and steps past it; false, with the cursor
// unchanged, when the entry runs past the end.
bool next_embedded_file(embedded_file_cursor* cursor, embedded_file_entry* entry);

// A name the extraction may write under: 1 to 260 characters, relative,
// each directory level a plain name (no "." or "..", no drive or stream,
// no device name, no character Windows refuses in names).
bool embedded_file_name_is_safe(const char* name, std::size_t length);
// One plain name without any directory level, as the extraction folder's.
bool plain_file_name(const char* name, std::size_t length);
