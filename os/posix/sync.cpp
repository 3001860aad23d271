#include <cerrno>

#include "os/os.h"

namespace os {

// Named kernel mutexes are Windows' own: natively there is none to find and
// none can be made.
handle open_named_mutex(const char*) {
    errno = ENOSYS;
    return nullptr;
}

handle create_named_mutex(const char*) {
    errno = ENOSYS;
    return nullptr;
}

void close_handle(handle) {}

}  // namespace os
