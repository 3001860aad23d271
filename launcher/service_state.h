// The record that the service's main routine, its control handler and its
// threads share with the JVM's exit and abort hooks: through it a hook that
// ends the process in service mode first lets the main routine report the
// final status.
#pragma once

#include <atomic>

#include "os/os.h"
#include "os/service.h"

struct service_state_record {
    // Changed and reported only under the status lock (service_status_guard).
    os::service_status status{};
    os::handle status_handle = nullptr;
    // Unnamed auto-reset event; only the main routine waits on it. Made
    // before the worker starts, never closed.
    std::atomic<os::handle> stop_event{nullptr};
    // Whether the run counts as successful; the last store before a read
    // counts.
    std::atomic<bool> run_succeeded{false};
    // Set (release) once the final report is made; read (acquire) by the
    // hooks.
    std::atomic<bool> main_finished{false};
};

extern service_state_record service_state;

// Holds the status lock: a change of `status` and its report form one step.
class service_status_guard {
public:
    service_status_guard() { os::enter_service_status_lock(); }
    ~service_status_guard() { os::leave_service_status_lock(); }
    service_status_guard(const service_status_guard&) = delete;
    service_status_guard& operator=(const service_status_guard&) = delete;
};

void set_run_succeeded(bool succeeded);
bool run_has_succeeded();
// After the final report.
void mark_main_finished();
bool main_has_finished();

// Signals the stop event; false when there is none yet or the signal fails.
bool signal_stop_event();
// The main routine's wait; true once the event was signalled.
bool wait_for_stop_event(std::uint32_t milliseconds = os::wait_forever);
