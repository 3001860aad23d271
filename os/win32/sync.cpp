#include <windows.h>

#include "os/os.h"

namespace os {

handle open_named_mutex(const char* name) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name); }

handle create_named_mutex(const char* name) { return CreateMutexA(nullptr, TRUE, name); }

void close_handle(handle h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace os
