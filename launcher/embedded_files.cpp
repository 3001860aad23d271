#include "launcher/embedded_files.h"

#include "launcher/config.h"
#include "launcher/messages.h"
#include "launcher/text.h"
#include "os/dirs.h"
#include "os/files.h"

extract_directory_status derive_extract_directory(std::int32_t location, const std::string& folder,
                                                  const std::string& base, std::string* directory) {
    if (location == 0) {
        *directory = base;
        return extract_directory_status::ok;
    }
    if (location == 1) {
        *directory = base + os::path_separator() + folder;
    } else {
        char temporary[max_path + 1];
        if (!os::temporary_directory(temporary, sizeof temporary)) return extract_directory_status::no_temporary_directory;
        *directory = temporary + folder;
    }
    // The folder is one level below its base, never the base itself or
    // anywhere else; and a path that does not fit is never cut.
    if (!plain_file_name(folder.c_str(), folder.size())) {
        os::set_last_error(os::error_invalid_name());
        return extract_directory_status::unusable;
    }
    if (directory->size() > max_path) {
        os::set_last_error(os::error_name_too_long());
        return extract_directory_status::unusable;
    }
    return extract_directory_status::ok;
}

std::string embedded_file_path(const std::string& directory, const embedded_file_entry& entry) {
    std::string name(entry.name, entry.name_length);
    os::to_native_separators(&name[0]);  // a directory level in the name, written with backslashes
    return directory + os::path_separator() + name;
}

namespace {

// Frees the collected paths whichever way the extraction ends.
struct path_list {
    string_builder builder;
    ~path_list() { string_builder_free(&builder); }
};

void report_damaged_resource(const embedded_resource_check& check, const std::string& directory) {
    std::string subject = directory;
    if (check.bad_name != nullptr && check.bad_name_length > 0 && check.bad_name_length <= max_embedded_name_length)
        subject += os::path_separator() + std::string(check.bad_name, check.bad_name_length);
    os::set_last_error(check.status == embedded_resource_status::unsafe_name ? os::error_invalid_name()
                                                                             : os::error_invalid_data());
    show_message_with_reason(msg_write_error, subject.c_str());
}

// True when the copy at `path` has the entry's size and last-write time.
bool copy_is_up_to_date(const std::string& path, const embedded_file_entry& entry) {
    os::handle file = os::open_file_exclusive(path.c_str());
    if (file == nullptr) return false;
    std::uint64_t size = 0;
    bool up_to_date = false;
    if (!os::file_size(file, &size)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC000006);
    } else {
        std::uint64_t written = 0;
        up_to_date = size == entry.size && os::file_last_write_time(file, &written) && written == entry.last_write_time;
    }
    os::close_file(file);
    return up_to_date;
}

enum class write_result { written, in_use, failed };

write_result write_copy(const std::string& path, const embedded_file_entry& entry) {
    os::handle file = os::create_file_exclusive(path.c_str());
    if (file == nullptr) {
        // A copy that exists but cannot be replaced is in use, by another
        // instance as a rule: it serves as it is.
        std::uint32_t error = os::last_error();
        if (os::file_type(path.c_str()) == os::path_type::file) return write_result::in_use;
        os::set_last_error(error);
        show_message_with_reason(msg_write_error, path.c_str());
        return write_result::failed;
    }
    std::uint32_t written = 0;
    bool wrote = os::write_file(file, entry.data, entry.size, &written);
    if (!wrote || written != entry.size) {
        if (wrote) os::set_last_error(os::error_disk_full());  // a short write leaves no error of its own
        show_message_with_reason(msg_write_error, path.c_str());
        os::close_file(file);
        return write_result::failed;
    }
    if (!os::set_file_last_write_time(file, entry.last_write_time)) {
        show_message_with_reason(msg_write_error, path.c_str());
        os::close_file(file);
        return write_result::failed;
    }
    os::close_file(file);
    return write_result::written;
}

}  // namespace

bool extract_embedded_files() {
    launcher_config& c = config;
    if (c.has_first_argument && (c.first_argument == c.install_switch || c.first_argument == c.uninstall_switch))
        return true;

    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!os::find_resource(os::resource_type_rcdata, embedded_files_resource_id, &data, &size) || size < 2)
        return true;
    embedded_resource_check check = check_embedded_resource(data, size);
    if (check.has_count) c.embedded_file_count = check.file_count;

    std::string directory;
    switch (derive_extract_directory(c.extract_location, c.main_class_hex, ".", &directory)) {
        case extract_directory_status::ok:
            break;
        case extract_directory_status::no_temporary_directory:
            show_message_with_reason(msg_access_error, "TEMP_PATH");
            return false;
        case extract_directory_status::unusable:
            show_message_with_reason(msg_access_error, directory.c_str());
            return false;
    }
    // A damaged executable writes nothing at all, and names no folder that
    // was never made.
    if (check.status != embedded_resource_status::valid) {
        report_damaged_resource(check, directory);
        return false;
    }
    c.has_extract_directory = true;
    c.extract_directory = directory;
    if (c.extract_location != 0) os::create_directory(directory.c_str());  // it may exist already

    path_list paths;
    embedded_file_cursor cursor = first_embedded_file(data, size);
    for (std::int32_t i = 0; i < check.file_count; ++i) {
        embedded_file_entry entry;
        next_embedded_file(&cursor, &entry);  // sound: checked above
        std::string path = embedded_file_path(directory, entry);
        string_builder_append(&paths.builder, path.c_str());
        string_builder_append(&paths.builder, ";");
        if (path.size() > max_path) {
            os::set_last_error(os::error_name_too_long());
            show_message_with_reason(msg_write_error, path.c_str());
            return false;
        }
        if (copy_is_up_to_date(path, entry)) continue;
        if (write_copy(path, entry) == write_result::failed) return false;
    }

    if (check.file_count > 0) {
        std::string class_path = c.class_path;
        if (!class_path.empty() && class_path.back() != ';') class_path += ';';
        if (paths.builder.text != nullptr) class_path += paths.builder.text;
        if (!class_path.empty() && class_path.back() == ';') class_path.pop_back();
        c.class_path = class_path;
    }
    return true;
}
