// Service manager commands, for the service tests to read what the launcher
// registered and to drive its service:
//   `service_query NAME`           the registration (QueryServiceConfigA and
//                                  the stored dependencies) and the status
//                                  (QueryServiceStatusEx);
//   `service_start NAME`           StartServiceA without arguments, and the
//                                  status once running (`running_ms` after);
//   `service_stop NAME MS`         a stop control, and the status once
//                                  stopped (`stopped_ms` after);
//   `service_control NAME CODE`    ControlService, and the status it returns;
//   `service_wait NAME STATE MS`   the status once its state is STATE (or
//                                  after MS milliseconds);
//   `service_delete NAME`          DeleteService (a test's own clean-up);
//   `process_exit PID MS`          the exit status of a process once it ended.
// A failed call prints `error=N`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/probe/probe.h"

namespace {

std::string number(unsigned long value) { return std::to_string(value); }

int failed(const char* call) {
    DWORD error = GetLastError();
    probe_print("call", call);
    probe_print("error", number(error));
    return 1;
}

struct service_handles {
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    ~service_handles() {
        if (service != nullptr) CloseServiceHandle(service);
        if (manager != nullptr) CloseServiceHandle(manager);
    }
    bool open(const char* name, DWORD access) {
        manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager == nullptr) return false;
        service = OpenServiceA(manager, name, access);
        return service != nullptr;
    }
};

void print_status(const SERVICE_STATUS& s) {
    probe_print("type", number(s.dwServiceType));
    probe_print("state", number(s.dwCurrentState));
    probe_print("controls", number(s.dwControlsAccepted));
    probe_print("win32_exit_code", number(s.dwWin32ExitCode));
    probe_print("service_exit_code", number(s.dwServiceSpecificExitCode));
    probe_print("check_point", number(s.dwCheckPoint));
    probe_print("wait_hint", number(s.dwWaitHint));
}

bool query_status(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status), sizeof *status,
                                &needed) != FALSE;
}

void print_process_status(const SERVICE_STATUS_PROCESS& p) {
    SERVICE_STATUS s = {p.dwServiceType,   p.dwCurrentState, p.dwControlsAccepted, p.dwWin32ExitCode,
                        p.dwServiceSpecificExitCode, p.dwCheckPoint, p.dwWaitHint};
    print_status(s);
    probe_print("pid", number(p.dwProcessId));
}

int service_query(int argc, char** argv) {
    if (argc < 2) return 2;
    service_handles h;
    if (!h.open(argv[1], SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS)) return failed("open");
    DWORD needed = 0;
    QueryServiceConfigA(h.service, nullptr, 0, &needed);
    std::vector<BYTE> area(needed + 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(area.data());
    if (!QueryServiceConfigA(h.service, config, needed, &needed)) return failed("QueryServiceConfigA");
    probe_print("config_type", number(config->dwServiceType));
    probe_print("start_type", number(config->dwStartType));
    probe_print("error_control", number(config->dwErrorControl));
    probe_print("binary", probe_escaped(config->lpBinaryPathName ? config->lpBinaryPathName : ""));
    std::string dependencies;
    for (const char* d = config->lpDependencies; d != nullptr && *d != '\0'; d += std::strlen(d) + 1)
        dependencies += std::string(dependencies.empty() ? "" : "|") + d;
    probe_print("dependencies", dependencies);
    // Wine's QueryServiceConfigA leaves the dependencies out: the list as
    // the service manager stored it.
    std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\";
    for (const char* c = argv[1]; *c != '\0'; ++c) key += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    wchar_t stored[4096] = {};
    DWORD size = sizeof stored - 4;
    std::string stored_list;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr, stored,
                     &size) == ERROR_SUCCESS)
        for (const wchar_t* d = stored; *d != L'\0'; d += std::wcslen(d) + 1) {
            char name[1024] = {};
            WideCharToMultiByte(CP_ACP, 0, d, -1, name, sizeof name, nullptr, nullptr);
            stored_list += std::string(stored_list.empty() ? "" : "|") + name;
        }
    probe_print("stored_dependencies", stored_list);
    probe_print("account", config->lpServiceStartName ? config->lpServiceStartName : "");
    probe_print("display_name", probe_escaped(config->lpDisplayName ? config->lpDisplayName : ""));
    SERVICE_STATUS_PROCESS status;
    if (!query_status(h.service, &status)) return failed("QueryServiceStatusEx");
    print_process_status(status);
    return 0;
}

// Polls the status until its state is `state`, at most `limit` ms; prints
// the record and how long it took from `start` (a tick count).
int wait_for_state(SC_HANDLE service, DWORD state, DWORD limit, DWORD start, const char* elapsed_name) {
    SERVICE_STATUS_PROCESS status;
    for (;;) {
        if (!query_status(service, &status)) return failed("QueryServiceStatusEx");
        if (status.dwCurrentState == state || GetTickCount() - start >= limit) break;
        Sleep(5);
    }
    print_process_status(status);
    probe_print(elapsed_name, number(GetTickCount() - start));
    return 0;
}

int service_start(int argc, char** argv) {
    if (argc < 2) return 2;
    service_handles h;
    if (!h.open(argv[1], SERVICE_START | SERVICE_QUERY_STATUS)) return failed("open");
    DWORD start = GetTickCount();
    if (!StartServiceA(h.service, 0, nullptr)) return failed("StartServiceA");
    probe_print("started", "1");
    return wait_for_state(h.service, SERVICE_RUNNING, 60000, start, "running_ms");
}

// ControlService(STOP), then the status once stopped.
int service_stop(int argc, char** argv) {
    if (argc < 3) return 2;
    service_handles h;
    if (!h.open(argv[1], SERVICE_STOP | SERVICE_QUERY_STATUS)) return failed("open");
    DWORD start = GetTickCount();
    SERVICE_STATUS status = {};
    if (!ControlService(h.service, SERVICE_CONTROL_STOP, &status)) return failed("ControlService");
    return wait_for_state(h.service, SERVICE_STOPPED, std::strtoul(argv[2], nullptr, 10), start, "stopped_ms");
}

int service_control(int argc, char** argv) {
    if (argc < 3) return 2;
    service_handles h;
    if (!h.open(argv[1], SERVICE_STOP | SERVICE_INTERROGATE | SERVICE_QUERY_STATUS)) return failed("open");
    SERVICE_STATUS status = {};
    if (!ControlService(h.service, std::strtoul(argv[2], nullptr, 10), &status)) return failed("ControlService");
    print_status(status);
    return 0;
}

int service_wait(int argc, char** argv) {
    if (argc < 4) return 2;
    service_handles h;
    if (!h.open(argv[1], SERVICE_QUERY_STATUS)) return failed("open");
    return wait_for_state(h.service, std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                          GetTickCount(), "waited_ms");
}

int service_delete(int argc, char** argv) {
    if (argc < 2) return 2;
    service_handles h;
    if (!h.open(argv[1], DELETE)) return failed("open");
    if (!DeleteService(h.service)) return failed("DeleteService");
    probe_print("deleted", "1");
    return 0;
}

int process_exit(int argc, char** argv) {
    if (argc < 3) return 2;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, std::strtoul(argv[1], nullptr, 10));
    if (process == nullptr) return failed("OpenProcess");
    probe_print("opened", "1");
    std::fflush(stdout);
    DWORD wait = WaitForSingleObject(process, std::strtoul(argv[2], nullptr, 10));
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    probe_print("ended", wait == WAIT_OBJECT_0 ? "1" : "0");
    probe_print("exit_code", number(code));
    return 0;
}

probe_registration query_registration("service_query", service_query);
probe_registration start_registration("service_start", service_start);
probe_registration control_registration("service_control", service_control);
probe_registration stop_registration("service_stop", service_stop);
probe_registration wait_registration("service_wait", service_wait);
probe_registration delete_registration("service_delete", service_delete);
probe_registration exit_registration("process_exit", process_exit);

}  // namespace

namespace {

std::wstring wide(const char* text) {
    std::wstring w;
    for (const char* c = text; *c != '\0'; ++c) w += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return w;
}

// `registry_link KEY TARGET`: HKLM\KEY made a symbolic link to TARGET (a
// native path such as \Registry\Machine\...), so that opening KEY fails
// while TARGET cannot be reached; `registry_unlink KEY` removes the link.
int registry_link(int argc, char** argv) {
    if (argc < 3) return 2;
    HKEY key;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(argv[1]).c_str(), 0, nullptr,
                                  REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return SetLastError(status), failed("RegCreateKeyExW");
    std::wstring target = wide(argv[2]);
    status = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                            static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return SetLastError(status), failed("RegSetValueExW");
    probe_print("linked", "1");
    return 0;
}

int registry_unlink(int argc, char** argv) {
    if (argc < 2) return 2;
    using delete_key_function = LONG(WINAPI*)(HANDLE);
    auto delete_key = reinterpret_cast<delete_key_function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    HKEY key;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(argv[1]).c_str(), REG_OPTION_OPEN_LINK, DELETE, &key);
    if (status != ERROR_SUCCESS) return SetLastError(status), failed("RegOpenKeyExW");
    status = delete_key(key);
    RegCloseKey(key);
    probe_print("unlinked", status == 0 ? "1" : "0");
    return 0;
}

probe_registration link_registration("registry_link", registry_link);
probe_registration unlink_registration("registry_unlink", registry_unlink);

}  // namespace
