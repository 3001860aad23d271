// Starting a detached copy of a program and waiting for another process:
// the two ends of the cleanup process.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// CreateProcessA of `application` with `command_line` (the program's own
// quoted path first), detached, without a window and with the system's
// default error mode, inheriting handles, the environment and the current
// directory. The new process's handles are not kept.
bool start_detached_process(const char* application, const char* command_line);

// OpenProcess with SYNCHRONIZE access only, not inheritable: a handle to wait
// on, or null when the process cannot be opened (it has ended, or the id
// names none).
handle open_process_for_wait(std::uint32_t process_id);
// True when the process ended within `milliseconds`.
bool wait_for_process(handle process, std::uint32_t milliseconds);
void close_process(handle process);

}  // namespace os
