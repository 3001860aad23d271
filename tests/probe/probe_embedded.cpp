// Embedded-files commands (what the extraction leaves in the record, the
// `config` command prints):
//   `hold_file PATH`    opens PATH ("-" for none) without sharing;
//   `hold_folder PATH`  opens the folder PATH for reading, sharing its
//                       reading and writing but not its deletion, so that
//                       files come and go in it but it cannot be renamed;
//   `spawn_cleanup`     makes a console of its own, as a launcher started
//                       from a command window has, and starts the cleanup
//                       process for itself, as the launcher does at its end;
//   all three then print `pid=ID` and `holding=1` and stay, as the start-up
//   commands do, until the file TESSALY_PROBE_HOLD_FILE names exists (at most
//   two minutes);
//   `-kqremovetemporaryjarfiles ID`  the cleanup mode, entered through the
//                       launcher's own start-up sequence, so the probe stands
//                       in for the launcher that spawn_cleanup starts. With
//                       TESSALY_PROBE_CLEANUP_LOG set, its command line and
//                       a line `console=0|1 console_window=0|1` (whether
//                       CONOUT$ opens, whether it has a console window) are
//                       appended to that file first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/launch.h"
#include "launcher/cleanup.h"
#include "launcher/config.h"
#include "launcher/startup.h"
#include "os/files.h"
#include "tests/probe/probe.h"

namespace {

int probe_hold_file(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (std::string(argv[1]) != "-") {
        file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot open %s: %lu\n", argv[1], GetLastError());
            return 1;
        }
    }
    probe_print("pid", std::to_string(GetCurrentProcessId()));
    probe_hold_until_released(120000);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}

int probe_hold_folder(int argc, char** argv) {
    if (argc != 2) return 2;
    // The launcher's own hold of its folder, held by another program.
    os::handle folder = os::open_directory_held(argv[1]);
    if (folder == nullptr) {
        std::fprintf(stderr, "cannot open %s: %u\n", argv[1], os::last_error());
        return 1;
    }
    probe_print("pid", std::to_string(GetCurrentProcessId()));
    probe_hold_until_released(120000);
    os::close_file(folder);
    return 0;
}

int probe_spawn_cleanup(int, char**) {
    // A copy that shared this console, or made one of its own, would show.
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "no console: %lu\n", GetLastError());
        return 1;
    }
    spawn_cleanup_process();
    probe_print("pid", std::to_string(GetCurrentProcessId()));
    probe_hold_until_released(120000);
    return 0;
}

int probe_cleanup_mode(int argc, char** argv) {
    const char* log = std::getenv("TESSALY_PROBE_CLEANUP_LOG");
    if (log != nullptr && *log != '\0') {
        std::FILE* f = std::fopen(log, "a");
        if (f != nullptr) {
            HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
            if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
            std::fprintf(f, "%s\nconsole=%d console_window=%d\n", GetCommandLineA(),
                         console != INVALID_HANDLE_VALUE, GetConsoleWindow() != nullptr);
            std::fclose(f);
        }
    }
    // argv[-1] is the probe's own name: the launcher sees its whole command line.
    return launcher_main(argc + 1, argv - 1, launch_kind_console);
}

probe_registration hold_registration("hold_file", probe_hold_file);
probe_registration hold_folder_registration("hold_folder", probe_hold_folder);
probe_registration spawn_registration("spawn_cleanup", probe_spawn_cleanup);
probe_registration cleanup_registration(cleanup_switch, probe_cleanup_mode);

}  // namespace
