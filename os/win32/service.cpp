#include <windows.h>

#include "os/service.h"

namespace os {
namespace {
struct status_lock {
    CRITICAL_SECTION section;
    status_lock() { InitializeCriticalSection(&section); }
};
status_lock lock;

SC_HANDLE sc(handle h) { return static_cast<SC_HANDLE>(h); }
}  // namespace

handle open_service_manager(std::uint32_t access) { return OpenSCManagerA(nullptr, nullptr, access); }

handle open_service(handle manager, const char* name, std::uint32_t access) {
    return OpenServiceA(sc(manager), name, access);
}

handle create_service(handle manager, const service_registration& r) {
    return CreateServiceA(sc(manager), r.name, r.display_name, r.desired_access, r.service_type, r.start_type,
                          r.error_control, r.command_line, nullptr, nullptr, r.dependencies, nullptr, nullptr);
}

bool delete_service(handle service) { return DeleteService(sc(service)) != FALSE; }

void close_service_handle(handle h) { CloseServiceHandle(sc(h)); }

bool start_service_dispatcher(const char* name, service_main_routine main) {
    LPSERVICE_MAIN_FUNCTIONA routine = main;
    SERVICE_TABLE_ENTRYA table[2] = {{const_cast<char*>(name), routine}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) != FALSE;
}

handle register_service_control_handler(const char* name, service_control_routine handler) {
    LPHANDLER_FUNCTION routine = handler;
    return reinterpret_cast<handle>(RegisterServiceCtrlHandlerA(name, routine));
}

bool set_service_status(handle status_handle, const service_status& s) {
    SERVICE_STATUS status = {s.service_type,     s.current_state,
                             s.controls_accepted, s.win32_exit_code,
                             s.service_specific_exit_code, s.check_point,
                             s.wait_hint};
    return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(status_handle), &status) != FALSE;
}

handle create_auto_reset_event() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }

bool signal_event(handle event) { return SetEvent(event) != FALSE; }

bool wait_for_event(handle event, std::uint32_t milliseconds) {
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

void enter_service_status_lock() { EnterCriticalSection(&lock.section); }

void leave_service_status_lock() { LeaveCriticalSection(&lock.section); }

}  // namespace os
