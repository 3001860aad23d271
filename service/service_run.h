// Running the Java application as a Windows service and stopping it on
// request: the dispatcher, the service's main routine, its control handler
// and its worker, stop and watchdog threads.
#pragma once

#include <cstdint>

#include "os/pipe.h"
#include "os/service.h"

// Sets service mode and hands the main thread to the service control
// dispatcher; returns when the service has stopped, or at once (after
// RC000003) when the dispatcher cannot be started.
void run_as_service();

void OS_SERVICE_CALL service_main(os::service_word argc, char** argv);
void OS_SERVICE_CALL service_control_handler(os::service_word control);
os::thread_result OS_THREAD_CALL service_worker_thread(void* parameter);
os::thread_result OS_THREAD_CALL service_stop_thread(void* parameter);
os::thread_result OS_THREAD_CALL service_stop_watchdog(void* parameter);

// What the service's threads call in the launcher, and how the process
// ends; the tests put their own in place.
struct service_host_calls {
    bool (*create_java_vm)();
    bool (*run_main_class)(std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)());
    int (*destroy_java_vm)();  // the stoppers it counted out
    bool (*stop_via_system_exit)();
    bool (*ended_with_stopper_inside)();  // asked by a stop thread after its call
    void (*end_process)(int status);  // does not return, but for tests
    void (*sleep)(std::uint32_t milliseconds);  // the watchdog's
};
extern service_host_calls service_host;

// Values of the status reports.
constexpr std::uint32_t service_type_own_process = 0x10;
constexpr std::uint32_t service_state_stopped = 1;
constexpr std::uint32_t service_state_stop_pending = 3;
constexpr std::uint32_t service_state_running = 4;
constexpr std::uint32_t service_accepts_stop_and_shutdown = 5;
constexpr std::uint32_t service_control_stop = 1;
constexpr std::uint32_t service_control_interrogate = 4;
constexpr std::uint32_t service_control_shutdown = 5;
constexpr std::uint32_t stop_wait_hint_ms = 40000;
constexpr std::uint32_t watchdog_ms = 30000;
constexpr std::uint32_t error_service_specific = 1066;
constexpr std::uint32_t service_failure_code = 1013;
