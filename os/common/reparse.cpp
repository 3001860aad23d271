#include <cstdint>

#include "os/dirs.h"

namespace os {

bool reparse_tag_is_link(std::uint32_t tag) {
    const std::uint32_t microsoft = 0x80000000u;
    const std::uint32_t name_surrogate = 0x20000000u;
    return (tag & microsoft) == 0 || (tag & name_surrogate) != 0;
}

}  // namespace os
