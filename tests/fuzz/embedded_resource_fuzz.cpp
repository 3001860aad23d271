// libFuzzer target: the embedded-files resource as a damaged executable
// could carry it. The parser must stay inside the bytes it is given, and
// whatever it calls sound must walk to the same end with safe names only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/embedded_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    // A copy of exactly `size` bytes, so any read past the end is caught.
    std::vector<unsigned char> resource(input, input + size);
    const unsigned char* data = resource.empty() ? nullptr : resource.data();
    embedded_resource_check check = check_embedded_resource(data, resource.size());

    if (check.bad_name != nullptr) {
        const char* begin = reinterpret_cast<const char*>(data);
        if (check.bad_name < begin || check.bad_name + check.bad_name_length >= begin + size ||
            check.bad_name[check.bad_name_length] != '\0')
            std::abort();
    }
    // A count of 0 or less means no entries: nothing there to be damaged.
    if (check.has_count && check.file_count <= 0 && check.status != embedded_resource_status::valid) std::abort();
    if (check.status == embedded_resource_status::valid) {
        embedded_file_cursor cursor = first_embedded_file(data, resource.size());
        for (std::int32_t i = 0; i < check.file_count; ++i) {
            embedded_file_entry entry;
            if (!next_embedded_file(&cursor, &entry)) std::abort();
            if (!embedded_file_name_is_safe(entry.name, entry.name_length)) std::abort();
            if (std::strlen(entry.name) != entry.name_length) std::abort();
            if (entry.data + entry.size > data + size) std::abort();
        }
    } else if (check.status == embedded_resource_status::no_files && size >= 2) {
        std::abort();
    }

    // The name rules on their own, over the raw bytes.
    std::size_t n = size < 300 ? size : 300;
    std::vector<char> name(input, input + n);
    bool safe = embedded_file_name_is_safe(name.data(), name.size());
    if (safe && (std::memchr(name.data(), '\0', n) != nullptr || n == 0 || n > max_embedded_name_length)) std::abort();
    plain_file_name(name.data(), name.size());
    return 0;
}
