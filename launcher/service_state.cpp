/*
 * Accessors for the shared service record: release stores pair with acquire loads, so a thread
 * that sees a flag also sees the writes made before it was set. Signalling and waiting both give
 * false while no stop event has been stored.
 */
#include "launcher/service_state.h"

service_state_record service_state;

void set_run_succeeded(bool succeeded) { service_state.run_succeeded.store(succeeded, std::memory_order_release); }

bool run_has_succeeded() { return service_state.run_succeeded.load(std::memory_order_acquire); }

void mark_main_finished() { service_state.main_finished.store(true, std::memory_order_release); }

bool main_has_finished() { return service_state.main_finished.load(std::memory_order_acquire); }

bool signal_stop_event() {
    os::handle event = service_state.stop_event.load(std::memory_order_acquire);
    return event != nullptr && os::signal_event(event);
}

bool wait_for_stop_event(std::uint32_t milliseconds) {
    os::handle event = service_state.stop_event.load(std::memory_order_acquire);
    return event != nullptr && os::wait_for_event(event, milliseconds);
}
