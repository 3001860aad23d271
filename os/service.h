// The events and the lock that the service host shares between its threads.
// Both are real on each side: Win32 events and critical sections, natively
// a condition variable and a mutex.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// SERVICE_STATUS, field for field.
struct service_status {
    std::uint32_t service_type;
    std::uint32_t current_state;
    std::uint32_t controls_accepted;
    std::uint32_t win32_exit_code;
    std::uint32_t service_specific_exit_code;
    std::uint32_t check_point;
    std::uint32_t wait_hint;
};

constexpr std::uint32_t wait_forever = 0xFFFFFFFF;  // INFINITE

// An unnamed auto-reset event, not signalled, of default security; null
// (last error set) when none can be made. It is never closed.
handle create_auto_reset_event();
bool signal_event(handle event);
// True when the event was signalled within `milliseconds` (which takes the
// signal back); false on time-out or failure.
bool wait_for_event(handle event, std::uint32_t milliseconds);

// The process-wide lock under which the service status is changed and
// reported, one record at a time.
void enter_service_status_lock();
void leave_service_status_lock();

}  // namespace os
