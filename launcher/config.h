// The launcher's configuration record: every setting of the string table,
// the message texts, and the values derived at start.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

// String-table ids of the settings.
enum config_item : std::uint32_t {
    item_min_java_version = 1024,
    item_jvm_path_list = 1040,
    item_jvm_options = 1056,
    item_class_path = 1072,
    item_delete_extracted_files = 1088,
    item_extract_location = 1104,
    item_jre_search_order = 1120,
    item_install_switch = 1136,
    item_uninstall_switch = 1152,
    item_service_start_switch = 1168,
    item_working_directory = 1184,
    item_main_class = 1200,
    item_app_arguments = 1216,
    item_ini_file_name = 1232,
    item_restore_startup_directory = 1248,
    item_early_working_directory = 1264,
    item_service_name = 1280,
    item_service_description = 1296,
    item_service_start_arguments = 1312,
    item_service_stop_arguments = 1328,
    item_stop_with_system_exit = 1344,
    item_service_manual_start = 1360,
    item_service_interactive = 1376,
    item_allow_multiple_instances = 1392,
    item_stdout_mode = 1408,
    item_stderr_mode = 1424,
    item_stdout_file = 1440,
    item_stderr_file = 1456,
    item_splash_title = 1472,
    item_splash_until_window = 1488,
    item_splash_seconds = 1504,
    item_priority_class_index = 1520,
    item_service_dependencies = 1536,
    item_service_only = 1552,
    item_static_arguments = 1568,
    item_service_name_from_command_line = 1584,
};

// String-table ids of the user messages.
enum message_id : std::uint32_t {
    msg_already_running = 1600,
    msg_access_error = 1616,
    msg_write_error = 1632,
    msg_no_runtime = 1648,
    msg_cannot_load_jvm = 1664,
    msg_no_jni_interfaces = 1680,
    msg_cannot_create_jvm = 1696,
    msg_cannot_attach = 1712,
    msg_class_not_found = 1728,
    msg_method_not_found = 1744,
    msg_cannot_instantiate = 1760,
    msg_cannot_assign_argument = 1776,
    msg_cannot_invoke = 1792,
    msg_service_installed = 1808,
    msg_service_uninstalled = 1824,
    msg_service_already_installed = 1840,
    msg_service_started = 1856,
    msg_service_stopped = 1872,
    msg_service_failed = 1888,
    msg_service_timed_out = 1904,
    msg_service_only = 1920,
};
constexpr std::uint32_t first_message_id = 1600;
constexpr std::uint32_t last_message_id = 1920;
constexpr int message_count = (last_message_id - first_message_id) / 16 + 1;

constexpr std::size_t max_path = 260;  // MAX_PATH, the launcher's path areas

struct launcher_config {
    // Items of the string table.
    std::string min_java_version;
    std::uint32_t min_java_version_number = 0;
    std::string jvm_path_list;
    std::string jvm_options;
    std::string class_path;
    bool delete_extracted_files = false;
    std::int32_t extract_location = 0;
    std::string jre_search_order;
    std::string install_switch;
    std::string uninstall_switch;
    std::string service_start_switch;
    std::string working_directory;
    std::string main_class;      // slash form
    std::string main_class_hex;  // as stored
    std::string app_arguments;
    std::string ini_file_name;
    bool restore_startup_directory = false;
    bool early_working_directory = false;
    std::string service_name;
    std::string service_description;
    std::string service_start_arguments;
    std::string service_stop_arguments;
    bool stop_with_system_exit = false;
    bool service_manual_start = false;
    bool service_interactive = false;
    bool allow_multiple_instances = false;
    std::int32_t stdout_mode = 0;
    std::int32_t stderr_mode = 0;
    std::string stdout_file;
    std::string stderr_file;
    std::string splash_title;
    bool splash_until_window = false;
    std::int32_t splash_seconds = 0;
    std::string service_dependencies;
    bool service_only = false;
    std::string static_arguments;
    bool service_name_from_command_line = false;

    // Derived values.
    bool show_console = false;
    std::int32_t launch_kind = 0;  // 0 console, 1 windowed
    bool service_mode = false;
    bool has_first_argument = false;
    std::string first_argument;
    std::string startup_directory;
    os::handle instance_mutex = nullptr;
    bool has_extract_directory = false;
    std::string extract_directory;
    std::int32_t embedded_file_count = 0;
    bool windows_9x = false;

    std::string message_texts[message_count];
    const char* message(std::uint32_t id) const;
    void set_message(std::uint32_t id, std::string text);
};

// Lives until the process ends, past every static destructor.
extern launcher_config& config;

// Message `id` with its "%s" filled by `argument`, as printf would fill it;
// any other conversion in a configured text stays as written, so a damaged
// message text cannot read arguments that are not there.
std::string message_text(std::uint32_t id, const char* argument = nullptr);

constexpr std::int32_t launch_kind_console = 0;
constexpr std::int32_t launch_kind_windowed = 1;

// Reads every setting, the message texts and the INI overrides, applies the
// priority class and extracts the embedded files. Never stops the launch.
void load_configuration();

// The string-table item `id` of the executable as a new text, read whole
// whatever its length; empty when the item is absent.
std::string load_resource_string(std::uint32_t id);

// Parse rules of the string table.
bool parse_flag(const std::string& text);
std::int32_t parse_number(const std::string& text);
std::uint32_t parse_hex_number(const std::string& text);

// Priority class of `priority_class_index`; 0 when the index leaves it alone.
std::uint32_t priority_class_for_index(std::int32_t index);

// Unscrambles the hexadecimal main-class text into a fixed 256-byte area that
// the next call overwrites. Odd trailing digits are ignored; more than 255
// decoded bytes are cut so the area keeps its terminating zero.
const char* unscramble_hex_text(const char* text);
int hex_digit_value(char c);
// The other direction, as the configuration generator writes item 1200.
std::string scramble_text(const std::string& class_name);

// The INI overrides of section "Application Configuration", applied to
// `config`; skipped silently when the file is not readable.
void apply_ini_overrides();
