// Commands that hold the extraction's temporary copies where another start
// meets them:
//   `extract_held`           the start-up steps up to the loaded
//                            configuration (as `config`), the extraction held
//                            just before it first moves a temporary copy into
//                            place: prints `temporary=PATH` and `holding=1`
//                            there and waits until the file
//                            TESSALY_PROBE_HOLD_FILE names exists (at most two
//                            minutes); at the end prints `class_path=...`;
//   `extract_and_hold`       the same start-up steps with nothing held:
//                            prints `class_path=...`, then `holding=1`, and
//                            keeps what the extraction holds, as a launcher
//                            that runs its application does, until released
//                            likewise;
//   `hold_temporary PATH`    creates PATH as a start creates its temporary
//                            copy and holds it the same way, printing
//                            `holding=1`, until released likewise.
#include <cstdio>

#include "launcher/config.h"
#include "launcher/embedded_files.h"
#include "launcher/startup.h"
#include "os/files.h"
#include "tests/probe/probe.h"

namespace {

void hold_before_the_first_move(const char* temporary) {
    static bool held = false;
    if (held) return;
    held = true;
    probe_print("temporary", temporary);
    probe_hold_until_released(120000);
}

int probe_extract_held(int, char**) {
    config.launch_kind = 0;
    config.set_message(msg_access_error, load_resource_string(msg_access_error));
    if (!save_startup_directory() || !enter_executable_directory()) return 1;
    before_copy_moved = hold_before_the_first_move;
    load_configuration();
    probe_print("class_path", config.class_path);
    return 0;
}

int probe_extract_and_hold(int, char**) {
    config.launch_kind = 0;
    config.set_message(msg_access_error, load_resource_string(msg_access_error));
    if (!save_startup_directory() || !enter_executable_directory()) return 1;
    load_configuration();
    probe_print("class_path", config.class_path);
    probe_hold_until_released(120000);
    return 0;
}

int probe_hold_temporary(int argc, char** argv) {
    if (argc != 2) return 2;
    os::handle file = os::create_replacement_file(argv[1]);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot create %s: %u\n", argv[1], os::last_error());
        return 1;
    }
    probe_hold_until_released(120000);
    os::close_file(file);
    return 0;
}

probe_registration extract_registration("extract_held", probe_extract_held);
probe_registration extract_and_hold_registration("extract_and_hold", probe_extract_and_hold);
probe_registration temporary_registration("hold_temporary", probe_hold_temporary);

}  // namespace
