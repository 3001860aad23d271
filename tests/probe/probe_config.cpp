// `config`: the start-up steps up to the loaded configuration, then every
// field of the record and the process's priority class.
#include <cstdio>

#include "launcher/config.h"
#include "launcher/startup.h"
#include "tests/probe/probe.h"

namespace {

// Runs the launcher's start-up steps up to the loaded configuration, then prints each field of the
// resulting record as a name=value line, followed by the text of every sixteenth message id and
// the process's priority class. flag and number turn booleans into "1" or "0" and integers into
// decimal text for probe_print. The start-up calls keep an order: the launch kind, message and
// first argument are set first, and load_configuration runs only after both directory steps
// succeed.
std::string flag(bool b) { return b ? "1" : "0"; }
std::string number(long long n) { return std::to_string(n); }

int probe_config(int argc, char** argv) {
    config.launch_kind = 0;
    config.set_message(msg_access_error, load_resource_string(msg_access_error));
    // A probe argument after the command name fills the record's first argument, as a launcher's
    // own first command-line argument would.
    if (argc > 1) {
        config.has_first_argument = true;
        config.first_argument = argv[1];
    }
    // Short-circuits, so the executable directory is entered only once the start-up directory is
    // saved, and either failure ends the command with status 1 before anything is printed.
    if (!save_startup_directory() || !enter_executable_directory()) return 1;
    load_configuration();
    const launcher_config& c = config;
    probe_print("min_java_version", c.min_java_version);
    probe_print("min_java_version_number", number(c.min_java_version_number));
    probe_print("jvm_path_list", c.jvm_path_list);
    probe_print("jvm_options", c.jvm_options);
    probe_print("class_path", c.class_path);
    probe_print("delete_extracted_files", flag(c.delete_extracted_files));
    probe_print("extract_location", number(c.extract_location));
    probe_print("jre_search_order", c.jre_search_order);
    probe_print("install_switch", c.install_switch);
    probe_print("uninstall_switch", c.uninstall_switch);
    probe_print("service_start_switch", c.service_start_switch);
    probe_print("working_directory", c.working_directory);
    probe_print("main_class", c.main_class);
    probe_print("main_class_hex", c.main_class_hex);
    probe_print("app_arguments", c.app_arguments);
    probe_print("ini_file_name", c.ini_file_name);
    probe_print("restore_startup_directory", flag(c.restore_startup_directory));
    probe_print("early_working_directory", flag(c.early_working_directory));
    probe_print("service_name", c.service_name);
    probe_print("service_description", c.service_description);
    probe_print("service_start_arguments", c.service_start_arguments);
    probe_print("service_stop_arguments", c.service_stop_arguments);
    probe_print("stop_with_system_exit", flag(c.stop_with_system_exit));
    probe_print("service_manual_start", flag(c.service_manual_start));
    probe_print("service_interactive", flag(c.service_interactive));
    probe_print("allow_multiple_instances", flag(c.allow_multiple_instances));
    probe_print("stdout_mode", number(c.stdout_mode));
    probe_print("stderr_mode", number(c.stderr_mode));
    probe_print("stdout_file", c.stdout_file);
    probe_print("stderr_file", c.stderr_file);
    probe_print("splash_title", c.splash_title);
    probe_print("splash_until_window", flag(c.splash_until_window));
    probe_print("splash_seconds", number(c.splash_seconds));
    probe_print("service_dependencies", c.service_dependencies);
    probe_print("service_only", flag(c.service_only));
    probe_print("static_arguments", c.static_arguments);
    probe_print("service_name_from_command_line", flag(c.service_name_from_command_line));
    probe_print("show_console", flag(c.show_console));
    probe_print("startup_directory", c.startup_directory);
    // An absent extract directory prints <unset>, which keeps it apart from one that is set but
    // empty.
    probe_print("extract_directory", c.has_extract_directory ? c.extract_directory : "<unset>");
    probe_print("embedded_file_count", number(c.embedded_file_count));
    // Samples ids from first_message_id upward in steps of 16 while they stay at or below
    // last_message_id; with first 100 and last 140 it would print message_100, message_116 and
    // message_132.
    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        probe_print(("message_" + std::to_string(id)).c_str(), c.message(id));
    char buf[32];
    // Printed as 0x and uppercase hexadecimal digits; 32 bytes easily hold any unsigned value in
    // this form.
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(os::get_priority_class()));
    probe_print("priority_class", buf);
    return 0;
}

// Makes this function the probe's `config` command.
probe_registration registration("config", probe_config);

}  // namespace
