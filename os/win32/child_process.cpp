#include <windows.h>

#include <cstring>
#include <vector>

#include "os/child_process.h"

namespace os {

bool start_detached_process(const char* application, const char* command_line) {
    // CreateProcessA may write into the command line it is given.
    std::vector<char> line(command_line, command_line + std::strlen(command_line) + 1);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    if (!CreateProcessA(application, line.data(), nullptr, nullptr, TRUE,
                        DETACHED_PROCESS | CREATE_DEFAULT_ERROR_MODE | CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

handle open_process_for_wait(std::uint32_t process_id) { return OpenProcess(SYNCHRONIZE, FALSE, process_id); }

bool wait_for_process(handle process, std::uint32_t milliseconds) {
    return WaitForSingleObject(static_cast<HANDLE>(process), milliseconds) == WAIT_OBJECT_0;
}

void close_process(handle process) {
    if (process != nullptr) CloseHandle(static_cast<HANDLE>(process));
}

}  // namespace os
