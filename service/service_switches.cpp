/*
 * Handles the service switches that argument 1 may name. Install checks that the service is not
 * yet registered, then creates it with the executable's command line. It then registers the
 * executable as an event-log source and stores the description in the service's registry key.
 * Uninstall deletes the service, and start reads the optional values and hands over to
 * run_as_service. The install and start switches write the name, description and start mode into
 * the shared config before they are used. Failures after a system call go through install_failure,
 * which reports the last error and closes whatever handles are open.
 */
#include "service/service_switches.h"

#include <algorithm>
#include <cstring>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "os/registry.h"
#include "os/service.h"
#include "service/service_run.h"

namespace {

constexpr const char* event_log_key_prefix = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr const char* service_key_prefix = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr std::uint32_t own_process = 0x10;
constexpr std::uint32_t interactive_process = 0x100;
constexpr std::uint32_t auto_start = 2;
constexpr std::uint32_t demand_start = 3;
constexpr std::uint32_t error_normal = 1;
constexpr std::uint32_t types_supported = 7;  // error, warning, information

// The replacements that the install and start switches read from the
// arguments after the switch, when the configuration allows them.
void take_service_values(int argc, char** argv) {
    // The values sit at fixed positions 2, 3 and 4, the same positions that service_command_line
    // writes back; a shorter argument list keeps the configured values for the rest.
    if (!config.service_name_from_command_line) return;
    if (argc > 2) config.service_name = argv[2];
    if (argc > 3) config.service_description = argv[3];
    // Only a number reading 0 selects manual start, so "0" gives demand start and "1" or "abc"
    // gives auto start.
    if (argc > 4) config.service_manual_start = parse_number(argv[4]) == 0;
}

void handle_install() {
    // A result of -1 leaves the failed call's last error in place, which is why the error shown is
    // the system's own.
    std::int32_t installed = query_service_installed(config.service_name.c_str());
    if (installed == -1) {
        // The query's reason (access denied, a name the manager refuses).
        show_last_system_error();
    } else if (installed == 1) {
        show_message_error(msg_service_already_installed, config.service_name.c_str());
    } else if (install_service(config.service_name.c_str(), config.service_description.c_str()) == 0) {
        show_message_info(msg_service_installed, config.service_name.c_str());
    }
}

// The last error of a failed step reported, then the handles closed.
std::int32_t install_failure(os::handle manager, os::handle service = nullptr) {
    show_last_system_error();
    if (service != nullptr) os::close_service_handle(service);
    if (manager != nullptr) os::close_service_handle(manager);
    return -1;
}

// The text must be strictly shorter than the area, leaving one place for the terminating NUL. With
// an area of 512, a 511-character key passes, and a 512-character one is refused with "more than
// the 511 that fit".
bool fits(const std::string& text, std::size_t area, const char* what) {
    if (text.size() < area) return true;
    show_error("The service was not installed: %s needs %u characters, more than the %u that fit.", what,
               static_cast<unsigned>(text.size()), static_cast<unsigned>(area - 1));
    return false;
}

// The service manager keeps the command line as an expandable text: at each
// start %NAME% becomes the variable's value, so a pair of '%' would start
// the service under other values, or not at all. A lone '%' stays as it is.
bool survives_expansion(const std::string& command_line) {
    if (std::count(command_line.begin(), command_line.end(), '%') < 2) return true;
    show_error("The service was not installed: the service manager would expand what stands between the '%%' signs "
               "of its command line: %s",
               command_line.c_str());
    return false;
}

}  // namespace

std::vector<char> service_dependency_list(const std::string& names) {
    // The two extra places form the closing NULs. For example, "a;b" gives a, NUL, b, NUL, NUL
    // (five bytes), and ";" gives NUL, NUL, NUL.
    std::vector<char> list(names.size() + 2, '\0');
    for (std::size_t i = 0; i < names.size(); ++i) list[i] = names[i] == ';' ? '\0' : names[i];
    return list;
}

std::string quote_argument(const std::string& text, bool always) {
    // Texts that need no quoting are returned as they stand. An empty text is always quoted, so
    // that it still counts as an argument.
    if (!always && !text.empty() && text.find_first_of(" \t\"") == std::string::npos) return text;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote escape each other; elsewhere they stand.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

std::string service_command_line(const char* exe_path) {
    // A path holds no double quote: it needs no escaping inside them.
    std::string line = std::string("\"") + exe_path + "\" " + quote_argument(config.service_start_switch, false);
    if (config.service_name_from_command_line) {
        // The name and description are always quoted, so an empty description still fills position
        // 3 and the start mode stays at position 4 for take_service_values.
        line += ' ' + quote_argument(config.service_name, true);
        line += ' ' + quote_argument(config.service_description, true);
        line += config.service_manual_start ? " 0" : " 1";
    }
    return line;
}

bool handle_service_switches(int argc, char** argv) {
    // Without an argument 1 there is no switch, and the launch goes on.
    if (argc < 2) return false;
    const char* argument = argv[1];
    if (config.install_switch == argument) {
        take_service_values(argc, argv);
        handle_install();
        return true;
    }
    if (config.uninstall_switch == argument) {
        // The uninstall switch reads only the name; there is no description or start mode to take.
        if (config.service_name_from_command_line && argc > 2) config.service_name = argv[2];
        if (uninstall_service(config.service_name.c_str()) == 0)
            show_message_info(msg_service_uninstalled, config.service_name.c_str());
        return true;
    }
    if (config.service_start_switch == argument) {
        take_service_values(argc, argv);
        run_as_service();
        return true;
    }
    return false;
}

std::int32_t query_service_installed(const char* name) {
    os::handle manager = os::open_service_manager(os::sc_manager_create_service);
    if (manager == nullptr) return -1;
    os::handle service = os::open_service(manager, name, os::service_query_config);
    // The error is taken before the handles are closed, since those calls may replace the last
    // error; it is restored below.
    std::uint32_t error = service == nullptr ? os::last_error() : 0;
    if (service != nullptr) os::close_service_handle(service);
    os::close_service_handle(manager);
    if (service != nullptr) return 1;
    os::set_last_error(error);  // the caller may report it
    return error == os::error_service_does_not_exist ? 0 : -1;
}

std::int32_t install_service(const char* name, const char* description) {
    os::handle manager = os::open_service_manager(os::sc_manager_create_service);
    if (manager == nullptr) return install_failure(nullptr);

    std::vector<char> dependencies;
    if (!config.service_dependencies.empty()) dependencies = service_dependency_list(config.service_dependencies);

    // The extra byte gives room for a NUL after a path of max_path characters.
    char exe_path[max_path + 1];
    if (!os::executable_path(exe_path, sizeof exe_path)) return install_failure(manager);

    // Every text is made whole before anything is registered.
    std::string command_line = service_command_line(exe_path);
    std::string event_key = std::string(event_log_key_prefix) + name;
    std::string service_key = std::string(service_key_prefix) + name;
    // These checks report their own message, so only the manager handle is closed here, with no
    // system error shown.
    if (!fits(command_line, service_command_line_size, "its command line") ||
        !fits(event_key, service_key_size, "its event-log key") ||
        !fits(service_key, service_key_size, "its registry key") || !survives_expansion(command_line)) {
        os::close_service_handle(manager);
        return -1;
    }

    os::service_registration registration;
    registration.name = name;
    registration.display_name = name;
    registration.desired_access = os::service_all_access;
    registration.service_type = own_process | (config.service_interactive ? interactive_process : 0);
    registration.start_type = config.service_manual_start ? demand_start : auto_start;
    registration.error_control = error_normal;
    registration.command_line = command_line.c_str();
    // A null pointer tells the service manager that there are no dependencies; an empty list is
    // never passed.
    registration.dependencies = dependencies.empty() ? nullptr : dependencies.data();
    os::handle service = os::create_service(manager, registration);
    if (service == nullptr) return install_failure(manager);
    // Both handles are closed before the registry writes, which is why their failures call
    // install_failure with no handles.
    os::close_service_handle(service);
    os::close_service_handle(manager);

    const auto hklm = os::registry_root::local_machine;
    if (os::registry_create_key(hklm, event_key.c_str()) != 0 ||
        os::registry_write_expand_string(hklm, event_key.c_str(), "EventMessageFile", exe_path) != 0 ||
        os::registry_write_dword(hklm, event_key.c_str(), "TypesSupported", types_supported) != 0)
        return install_failure(nullptr);
    // An empty or missing description leaves the service key without a Description value and still
    // counts as success.
    if (description == nullptr || *description == '\0') return 0;
    if (os::registry_write_expand_string(hklm, service_key.c_str(), "Description", description) != 0)
        return install_failure(nullptr);
    return 0;
}

std::int32_t uninstall_service(const char* name) {
    os::handle manager = os::open_service_manager(os::sc_manager_all_access);
    if (manager == nullptr) return install_failure(nullptr);
    os::handle service = os::open_service(manager, name, os::delete_access);
    if (service == nullptr) return install_failure(manager);
    // A failed delete still has both handles open, so both are passed to be closed.
    if (!os::delete_service(service)) return install_failure(manager, service);
    os::close_service_handle(service);
    os::close_service_handle(manager);
    return 0;
}
