// Start-up commands:
//   `launch KIND [ARGS...]`  runs the launcher's start-up sequence with ARGS
//                            and prints its status and whether it took the
//                            single-instance mutex;
//   `hold_mutex NAME`        creates a named mutex and owns it;
//   `priority CLASS`         sets the priority class CLASS (hex), loads the
//                            configuration and prints the class before and
//                            after.
// With TESSALY_PROBE_HOLD_FILE set (a Windows path), `launch` and
// `hold_mutex` then stay alive, with their handles open, until that file
// exists (at most a minute), so that a test can run other programs against
// what they hold.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/launch.h"
#include "launcher/config.h"
#include "launcher/startup.h"
#include "tests/probe/probe.h"

namespace {

std::string hex(unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lX", value);
    return buf;
}

int probe_launch(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch KIND [ARGS...]\n");
        return 2;
    }
    std::int32_t kind = std::atoi(argv[1]);
    // The launcher sees the program name and then exactly the given arguments.
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    int status = launcher_main(static_cast<int>(args.size()) - 1, args.data(), kind);
    probe_print("status", std::to_string(status));
    probe_print("instance_mutex", config.instance_mutex != nullptr ? "1" : "0");
    probe_print("main_class", config.main_class);
    probe_hold_until_released();
    return status;
}

int probe_hold_mutex(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_mutex NAME\n");
        return 2;
    }
    HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[1]);
    if (mutex == nullptr) {
        probe_print("error", std::to_string(GetLastError()));
        return 1;
    }
    probe_print("created_new", GetLastError() == ERROR_ALREADY_EXISTS ? "0" : "1");
    probe_print("held", "1");
    probe_hold_until_released();
    CloseHandle(mutex);
    return 0;
}

int probe_priority(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: priority START_CLASS\n");
        return 2;
    }
    SetPriorityClass(GetCurrentProcess(), std::strtoul(argv[1], nullptr, 16));
    probe_print("before", hex(GetPriorityClass(GetCurrentProcess())));
    load_configuration();
    probe_print("after", hex(GetPriorityClass(GetCurrentProcess())));
    return 0;
}

probe_registration launch_registration("launch", probe_launch);
probe_registration hold_registration("hold_mutex", probe_hold_mutex);
probe_registration priority_registration("priority", probe_priority);

}  // namespace
