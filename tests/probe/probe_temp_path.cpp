// The temporary directory as a system that offers GetTempPath2A gives it:
// Wine lacks the function, so with TESSALY_PROBE_TEMP_PATH2 set, every
// command (and the cleanup process that spawn_cleanup starts, which inherits
// it) asks a stand-in that answers as the system's does, with that value as
// the directory; with TESSALY_PROBE_TEMP_PATH2_ERROR set too, it fails with
// that error. What a buffer holds after a failure, or after an answer that
// does not fit, is not defined: the stand-in leaves as much of the answer
// there as fits.
//   `temp_path`  prints `temp_path=DIRECTORY`, or `temp_path_error=N` when
//                none can be had, and `overrun=1` when anything was written
//                past the buffer.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/files.h"
#include "os/win32/hooks.h"
#include "tests/probe/probe.h"

namespace {

const char* stand_in_answer() { return std::getenv("TESSALY_PROBE_TEMP_PATH2"); }

DWORD WINAPI temp_path2_stand_in(DWORD length, LPSTR buffer) {
    std::string answer = stand_in_answer();
    if (length > 0) {
        std::size_t fits = std::min<std::size_t>(answer.size(), length - 1);
        std::memcpy(buffer, answer.data(), fits);
        buffer[fits] = '\0';
    }
    if (const char* error = std::getenv("TESSALY_PROBE_TEMP_PATH2_ERROR")) {
        SetLastError(static_cast<DWORD>(std::strtoul(error, nullptr, 10)));
        return 0;
    }
    // The size it needs, its NUL counted, when it does not fit.
    return static_cast<DWORD>(answer.size() < length ? answer.size() : answer.size() + 1);
}

struct stand_in_setup {
    stand_in_setup() {
        if (stand_in_answer() != nullptr) os::win32::use_temp_path_function(temp_path2_stand_in);
    }
} setup;

int probe_temp_path(int, char**) {
    constexpr std::size_t size = MAX_PATH + 1, guard = 64;
    char area[size + guard];
    std::memset(area, 'G', sizeof area);
    if (!os::temporary_directory(area, size)) {
        probe_print("temp_path_error", std::to_string(GetLastError()));
    } else {
        probe_print("temp_path", area);
    }
    if (std::string(area + size, guard) != std::string(guard, 'G')) probe_print("overrun", "1");
    return 0;
}

probe_registration temp_path_registration("temp_path", probe_temp_path);

}  // namespace
