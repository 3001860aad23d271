// The start-up sequence: the one place that stands above both the launcher
// and the service host.
#include "app/launch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/cleanup.h"
#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/run_main.h"
#include "launcher/startup.h"
#include "service/service_switches.h"

namespace {

// atoi's reading: leading blanks, a sign, digits up to the first other
// character; no digits give 0.
std::uint32_t read_process_id(const char* text) { return static_cast<std::uint32_t>(parse_number(text)); }

}  // namespace

int launcher_main(int argc, char** argv, std::int32_t launch_kind) {
    config.launch_kind = launch_kind;
    config.set_message(msg_access_error, load_resource_string(msg_access_error));

    if (argc == 3 && std::strcmp(argv[1], cleanup_switch) == 0) {
        remove_extracted_files(read_process_id(argv[2]));
        return 0;
    }

    if (argc > 1) {
        config.has_first_argument = true;
        config.first_argument = argv[1];
    }
    if (!save_startup_directory()) return 0;
    if (!enter_executable_directory()) return 0;
    load_configuration();

    if (!config.service_name.empty()) {
        if (handle_service_switches(argc, argv)) return 0;
        if (config.service_only) {
            show_message_info(msg_service_only);
            return 0;
        }
    }

    if (!config.allow_multiple_instances) {
        os::handle existing = os::open_named_mutex(config.main_class.c_str());
        if (existing != nullptr) {
            os::close_handle(existing);
            show_message_error(msg_already_running);
            return 0;
        }
        config.instance_mutex = os::create_named_mutex(config.main_class.c_str());
    }

    if (!create_java_vm()) return -1;
    // A failed run leaves the JVM as it is: destroying it would wait for
    // threads the application may have left running.
    if (!run_main_class(argc - 1, argv + 1, false)) std::exit(-1);
    destroy_java_vm();
    return 0;
}
