/*
 * Looks up entries in a resource bundle, using the one from set_resource_bundle if set and the
 * linked-in one otherwise. Entries are searched by type and id. load_string finds the block that
 * holds a string id and walks its length-prefixed UTF-16 strings. It converts the chosen string to
 * UTF-8 and copies it into the caller's buffer with a terminator.
 */
#include <cstring>
#include <string>

#include "os/os.h"
#include "os/posix/hooks.h"

extern const unsigned char tessaly_resource_bundle[];
extern const std::size_t tessaly_resource_bundle_size;

namespace os {
namespace {

const unsigned char* bundle = nullptr;
std::size_t bundle_size = 0;

std::uint32_t read32(const unsigned char* p) {
    // p[3] is widened to unsigned before the 24-bit shift, so a set top bit does not pass through
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

namespace posix {
void set_resource_bundle(const unsigned char* data, std::size_t size) {
    bundle = data;
    bundle_size = size;
}
}  // namespace posix

// The bundle is a run of (type, id, language, size) headers, each followed
// by its bytes, as the configuration generator writes them.
bool find_resource(std::uint32_t type, std::uint32_t id, const unsigned char** data, std::size_t* size) {
    const unsigned char* p = bundle != nullptr ? bundle : tessaly_resource_bundle;
    std::size_t left = bundle != nullptr ? bundle_size : tessaly_resource_bundle_size;
    while (left >= 16) {
        std::uint32_t entry_size = read32(p + 12);
        // A size that runs past the data ends the search; with 40 bytes left, a size of 30 fails
        // because 30 > 24.
        if (entry_size > left - 16) return false;
        // The language field at offset 8 is not compared, so the first entry of that type and id
        // wins.
        if (read32(p) == type && read32(p + 4) == id) {
            *data = p + 16;
            *size = entry_size;
            return true;
        }
        p += 16 + entry_size;
        left -= 16 + entry_size;
    }
    return false;
}

int load_string(std::uint32_t id, char* buf, int size) {
    if (size <= 0) return 0;
    buf[0] = '\0';
    const unsigned char* block;
    std::size_t block_size;
    // Sixteen strings share a block: id 37 is in block 37 / 16 + 1 = 3, at slot 37 % 16 = 5.
    if (!find_resource(6, id / 16 + 1, &block, &block_size)) return 0;
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (offset + 2 > block_size) return 0;
        // Each slot is a little-endian 16-bit unit count followed by that many units, and earlier
        // slots are skipped over.
        std::size_t units = block[offset] | (block[offset + 1] << 8);
        offset += 2;
        if (offset + 2 * units > block_size) return 0;
        if (i == id % 16) {
            // UTF-16 to the native (UTF-8) form, as LoadStringA converts to ANSI.
            std::string text;
            for (std::size_t u = 0; u < units; ++u) {
                std::uint32_t c = block[offset + 2 * u] | (block[offset + 2 * u + 1] << 8);
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else if (c < 0x800) {
                    text += static_cast<char>(0xC0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    text += static_cast<char>(0xE0 | (c >> 12));
                    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            // size - 1 is passed so a byte stays free for the terminator.
            int n = utf8_whole_prefix(text.data(), static_cast<int>(text.size()), size - 1);
            std::memcpy(buf, text.data(), static_cast<std::size_t>(n));
            buf[n] = '\0';
            return n;
        }
        offset += 2 * units;
    }
    return 0;
}

}  // namespace os
