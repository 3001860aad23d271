// The service control manager, the dispatcher that hands the process to it,
// and the events and lock that the service host shares between its threads.
// Natively there is no service manager: its calls fail as unavailable unless
// a test has set a fake one (os/posix/hooks.h); the events and the lock are
// real on each side (Win32 events and critical sections, natively a
// condition variable and a mutex).
#pragma once

#include <cstdint>

#include "os/os.h"

// The convention of the routines the service manager calls: WINAPI.
#if defined(_WIN32) && defined(__i386__)
#define OS_SERVICE_CALL __attribute__((stdcall))
#else
#define OS_SERVICE_CALL
#endif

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

// DWORD in the routines' signatures, so that they match the Win32 types
// exactly and a wrong convention fails to compile.
#ifdef _WIN32
using service_word = unsigned long;
#else
using service_word = std::uint32_t;
#endif
// LPSERVICE_MAIN_FUNCTIONA and LPHANDLER_FUNCTION.
using service_main_routine = void(OS_SERVICE_CALL*)(service_word argc, char** argv);
using service_control_routine = void(OS_SERVICE_CALL*)(service_word control);

// Access rights, as Win32 numbers them.
constexpr std::uint32_t sc_manager_create_service = 0x0002;
constexpr std::uint32_t sc_manager_all_access = 0xF003F;
constexpr std::uint32_t service_query_config = 0x0001;
constexpr std::uint32_t service_all_access = 0xF01FF;
constexpr std::uint32_t delete_access = 0x10000;

constexpr std::uint32_t error_service_does_not_exist = 1060;

// The arguments of CreateServiceA that the launcher varies; load-order
// group, tag, account and password are always none.
struct service_registration {
    const char* name;
    const char* display_name;
    std::uint32_t desired_access;
    std::uint32_t service_type;
    std::uint32_t start_type;
    std::uint32_t error_control;
    const char* command_line;
    const char* dependencies;  // NUL-separated, ending in two NULs; or null
};

// OpenSCManagerA of the local computer's active database; null (last error
// set) on failure.
handle open_service_manager(std::uint32_t access);
handle open_service(handle manager, const char* name, std::uint32_t access);
handle create_service(handle manager, const service_registration& registration);
bool delete_service(handle service);
void close_service_handle(handle h);

// StartServiceCtrlDispatcherA with one service and the terminating entry:
// runs the dispatcher on the calling thread until the service has stopped;
// false (last error set) when it cannot be started.
bool start_service_dispatcher(const char* name, service_main_routine main);
// RegisterServiceCtrlHandlerA; null when it fails.
handle register_service_control_handler(const char* name, service_control_routine handler);
bool set_service_status(handle status_handle, const service_status& status);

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
