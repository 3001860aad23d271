#include <windows.h>

#include "os/service.h"

namespace os {
namespace {
struct status_lock {
    CRITICAL_SECTION section;
    status_lock() { InitializeCriticalSection(&section); }
};
status_lock lock;
}  // namespace

handle create_auto_reset_event() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }

bool signal_event(handle event) { return SetEvent(event) != FALSE; }

bool wait_for_event(handle event, std::uint32_t milliseconds) {
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

void enter_service_status_lock() { EnterCriticalSection(&lock.section); }

void leave_service_status_lock() { LeaveCriticalSection(&lock.section); }

}  // namespace os
