#include "os/os.h"

namespace os {

int utf8_whole_prefix(const char* text, int size, int room) {
    if (size <= room) return size;
    if (room <= 0) return 0;
    // The first byte left out must not continue a character begun before it.
    int n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace os
