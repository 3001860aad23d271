#include "launcher/startup.h"

#include <cstdlib>
#include <cstring>

#include "launcher/cleanup.h"
#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/run_main.h"
#include "service/service_switches.h"

namespace {

// atoi's reading: leading blanks, a sign, digits up to the first other
// character; no digits give 0.
std::uint32_t read_process_id(const char* text) { return static_cast<std::uint32_t>(parse_number(text)); }

}  // namespace

void cut_to_directory(char* path) {
    char separator = os::path_separator();
    char* last = std::strrchr(path, separator);
    if (last == nullptr) return;
    // "C:" alone names drive C's current directory, not its root; an empty
    // text names nothing: a root keeps its separator.
    bool root = last == path || (last == path + 2 && path[1] == ':');
    last[root ? 1 : 0] = '\0';
}

bool save_startup_directory() {
    char directory[max_path + 1];
    if (!os::get_current_directory(directory, sizeof directory)) {
        show_message_with_reason(msg_access_error, "CURRENT_DIR");
        return false;
    }
    config.startup_directory = directory;
    return true;
}

bool enter_executable_directory() {
    char path[max_path + 1];
    if (!os::executable_path(path, sizeof path)) {
        show_message_with_reason(msg_access_error, "CURRENT_EXE");
        return false;
    }
    cut_to_directory(path);
    if (!os::set_current_directory(path)) {
        show_message_with_reason(msg_access_error, path);
        return false;
    }
    return true;
}

bool apply_working_directory(bool early) {
    const std::string* directory;
    if (early || !config.restore_startup_directory) {
        if (config.working_directory.empty()) return true;
        directory = &config.working_directory;
    } else {
        directory = &config.startup_directory;
    }
    if (os::set_current_directory(directory->c_str())) return true;
    show_message_with_reason(msg_access_error, directory->c_str());
    return false;
}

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
