#include "launcher/config.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "launcher/embedded_files.h"
#include "launcher/scramble_key.h"
#include "os/dirs.h"

// Never destroyed: the exit hook ends the process through exit(), which runs
// static destructors while the pipe reader, the runtime's threads and the
// service's threads may still read the record.
launcher_config& config = *new launcher_config;

const char* launcher_config::message(std::uint32_t id) const {
    if (id < first_message_id || id > last_message_id || (id - first_message_id) % 16 != 0) return "";
    return message_texts[(id - first_message_id) / 16].c_str();
}

void launcher_config::set_message(std::uint32_t id, std::string text) {
    if (id < first_message_id || id > last_message_id || (id - first_message_id) % 16 != 0) return;
    message_texts[(id - first_message_id) / 16] = std::move(text);
}

std::string message_text(std::uint32_t id, const char* argument) {
    const char* format = config.message(id);
    std::string text;
    bool filled = false;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            text += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !filled) {
            text += argument != nullptr ? argument : "(null)";
            filled = true;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

std::string load_resource_string(std::uint32_t id) {
    std::vector<char> buffer(1024);
    for (;;) {
        int size = static_cast<int>(buffer.size());
        int length = os::load_string(id, buffer.data(), size);
        // A cut keeps whole characters: in a multibyte code page it may
        // leave up to three bytes of the room unused.
        if (length < size - 4) return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
        buffer.resize(buffer.size() + 1024);  // the text may have been cut
    }
}

bool parse_flag(const std::string& text) { return text.empty() || text[0] != '0'; }

std::int32_t parse_number(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) {  // out of range: the nearest number that fits
            value = negative ? static_cast<std::int64_t>(INT32_MAX) + 1 : INT32_MAX;
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::uint32_t parse_hex_number(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
    std::uint32_t value = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                 : std::toupper(static_cast<unsigned char>(*p)) - 'A' + 10;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return negative ? 0u - value : value;
}

std::uint32_t priority_class_for_index(std::int32_t index) {
    static const std::uint32_t classes[] = {0x100, 0x80, 0x8000, 0x20, 0x4000, 0x40};
    return index >= 0 && index <= 5 ? classes[index] : 0;
}

int hex_digit_value(char c) {
    return c >= '0' && c <= '9' ? c - '0' : static_cast<unsigned char>(c) - 55;
}

const char* unscramble_hex_text(const char* text) {
    static char area[256];
    std::memset(area, 0, sizeof area);
    std::size_t pairs = std::strlen(text) / 2;
    if (pairs > sizeof area - 1) pairs = sizeof area - 1;  // the area keeps its zero
    for (std::size_t k = 0; k < pairs; ++k)
        area[k] = static_cast<char>(16 * hex_digit_value(text[2 * k]) + hex_digit_value(text[2 * k + 1]));
    for (std::size_t i = 0; i < pairs; ++i) area[i] = static_cast<char>(area[i] ^ scramble_key[i % 17]);
    return area;
}

std::string scramble_text(const std::string& class_name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < class_name.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(class_name[i] ^ scramble_key[i % 17]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

namespace {

void load_text(std::uint32_t id, std::string& field) { field = load_resource_string(id); }
void load_flag(std::uint32_t id, bool& field) { field = parse_flag(load_resource_string(id)); }
void load_number(std::uint32_t id, std::int32_t& field) { field = parse_number(load_resource_string(id)); }

}  // namespace

void load_configuration() {
    launcher_config& c = config;
    c.main_class_hex = load_resource_string(item_main_class);
    c.main_class = unscramble_hex_text(c.main_class_hex.c_str());

    struct text_item {
        std::uint32_t id;
        std::string launcher_config::*field;
    };
    static const text_item texts[] = {
        {item_jvm_path_list, &launcher_config::jvm_path_list},
        {item_class_path, &launcher_config::class_path},
        {item_jvm_options, &launcher_config::jvm_options},
        {item_install_switch, &launcher_config::install_switch},
        {item_uninstall_switch, &launcher_config::uninstall_switch},
        {item_service_start_switch, &launcher_config::service_start_switch},
        {item_service_name, &launcher_config::service_name},
        {item_service_description, &launcher_config::service_description},
        {item_working_directory, &launcher_config::working_directory},
        {item_app_arguments, &launcher_config::app_arguments},
        {item_static_arguments, &launcher_config::static_arguments},
        {item_service_start_arguments, &launcher_config::service_start_arguments},
        {item_service_stop_arguments, &launcher_config::service_stop_arguments},
        {item_service_dependencies, &launcher_config::service_dependencies},
        {item_stdout_file, &launcher_config::stdout_file},
        {item_stderr_file, &launcher_config::stderr_file},
        {item_splash_title, &launcher_config::splash_title},
        {item_ini_file_name, &launcher_config::ini_file_name},
        {item_jre_search_order, &launcher_config::jre_search_order},
    };
    for (const text_item& t : texts) load_text(t.id, c.*t.field);

    struct flag_item {
        std::uint32_t id;
        bool launcher_config::*field;
    };
    static const flag_item flags[] = {
        {item_early_working_directory, &launcher_config::early_working_directory},
        {item_allow_multiple_instances, &launcher_config::allow_multiple_instances},
        {item_splash_until_window, &launcher_config::splash_until_window},
        {item_service_manual_start, &launcher_config::service_manual_start},
        {item_stop_with_system_exit, &launcher_config::stop_with_system_exit},
        {item_restore_startup_directory, &launcher_config::restore_startup_directory},
        {item_service_interactive, &launcher_config::service_interactive},
        {item_delete_extracted_files, &launcher_config::delete_extracted_files},
        {item_service_name_from_command_line, &launcher_config::service_name_from_command_line},
    };
    for (const flag_item& f : flags) load_flag(f.id, c.*f.field);

    load_number(item_extract_location, c.extract_location);
    load_number(item_splash_seconds, c.splash_seconds);
    std::uint32_t priority = priority_class_for_index(parse_number(load_resource_string(item_priority_class_index)));
    if (priority != 0) os::set_priority_class(priority);
    load_number(item_stdout_mode, c.stdout_mode);
    load_number(item_stderr_mode, c.stderr_mode);

    load_flag(item_service_only, c.service_only);
    c.min_java_version = load_resource_string(item_min_java_version);
    c.min_java_version_number = parse_hex_number(c.min_java_version);

    for (char& ch : c.main_class)
        if (ch == '.') ch = '/';

    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        if (id != msg_access_error) c.set_message(id, load_resource_string(id));

    apply_ini_overrides();
    extract_embedded_files();
}

void apply_ini_overrides() {
    launcher_config& c = config;
    if (c.ini_file_name.empty()) return;
    char directory[max_path + 1];
    if (!os::get_current_directory(directory, sizeof directory)) return;
    std::string path = std::string(directory) + os::path_separator() + c.ini_file_name;
    // The profile functions cannot take a longer path: such a file is
    // treated as absent.
    if (path.size() > max_path) return;
    if (!os::file_opens_for_reading(path.c_str())) return;

    static const char section[] = "Application Configuration";
    auto read = [&](const char* key) {
        char value[1024];
        std::size_t n = os::read_profile_string(section, key, path.c_str(), value, sizeof value);
        return std::string(value, n);
    };
    std::string value = read("JvmOptions");
    if (!value.empty()) c.jvm_options = value;
    value = read("AppOptions");
    if (!value.empty()) c.app_arguments = value;
    value = read("StaticOptions");
    if (!value.empty()) c.static_arguments = value;
    value = read("StdOutFile");
    if (!value.empty()) {
        c.stdout_file = value;
        c.stdout_mode = 1;
    }
    value = read("StdErrFile");
    if (!value.empty()) {
        c.stderr_file = value;
        c.stderr_mode = 1;
    }
    value = read("ShowConsole");
    if (!value.empty()) {
        c.show_console = value == "1";
        if (c.show_console) {
            c.stdout_mode = 0;
            c.stderr_mode = 0;
        }
    }
}
