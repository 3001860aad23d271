#include "launcher/cleanup.h"

#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/embedded_files.h"
#include "launcher/format.h"
#include "launcher/messages.h"
#include "os/child_process.h"
#include "os/files.h"

void spawn_cleanup_process() {
    char path[max_path + 1];
    bool have_path = os::executable_path(path, sizeof path);
    // Room for the longest path: a command line cut short would lose the
    // process id and start an ordinary launch instead.
    char command_line[max_path + 64];
    format_into(command_line, sizeof command_line, "\"%s\" -kqremovetemporaryjarfiles %u", have_path ? path : "",
                os::current_process_id());
    if (!have_path) return;
    os::start_detached_process(path, command_line);
}

namespace {

// In the temporary directory only what a start put there goes: a file of
// another account's under a copy's name stays, and so does whatever a link
// that shows as a plain file (as under Wine) points to.
bool is_embedded_copy(const std::string& path, const embedded_file_entry& entry) {
    os::handle copy = os::open_file_held(path.c_str());
    if (copy == nullptr) return false;
    bool ours = holds_embedded_bytes(copy, entry);
    os::close_file(copy);
    return ours;
}

}  // namespace

void remove_extracted_files(std::uint32_t process_id) {
    os::handle process = os::open_process_for_wait(process_id);
    if (process != nullptr) {
        os::wait_for_process(process, cleanup_wait_ms);  // after a time-out the copies are tried all the same
        os::close_process(process);
    }

    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!os::find_resource(os::resource_type_rcdata, embedded_files_resource_id, &data, &size) || size <= 1) return;

    std::int32_t location = parse_number(load_resource_string(item_extract_location));
    // What "." stood for in the extraction, whatever directory is current here.
    std::string base;
    if (location == 0 || location == 1) {
        char executable[max_path + 1];
        if (!os::executable_path(executable, sizeof executable)) return;
        char* last = std::strrchr(executable, os::path_separator());
        if (last == nullptr) return;
        *last = '\0';
        base = executable;
    }
    std::string directory;
    switch (derive_extract_directory(location, load_resource_string(item_main_class), base, &directory)) {
        case extract_directory_status::ok:
            break;
        case extract_directory_status::no_temporary_directory:
            show_message_with_reason(msg_access_error, "TEMP_PATH");
            return;
        case extract_directory_status::unusable:
            return;  // the extraction wrote nothing there
    }

    // Names from a damaged resource are not trusted with a deletion.
    embedded_resource_check check = check_embedded_resource(data, size);
    if (check.status != embedded_resource_status::valid) return;
    // The temporary directory's folder is held while the copies go, so that
    // it stays the folder the extraction used. Only a private one is
    // emptied: a link, another account's folder, or one that may ever have
    // let others in, is left alone with all it holds or points to, and so is
    // a copy in a folder within it that fails the owner and link test.
    bool temporary = location != 0 && location != 1;
    os::handle folder = nullptr;
    if (temporary && !hold_trusted_folder(directory, true, &folder)) return;
    folder_holds on_the_way;
    std::string failed;
    embedded_file_cursor cursor = first_embedded_file(data, size);
    for (std::int32_t i = 0; i < check.file_count; ++i) {
        embedded_file_entry entry;
        next_embedded_file(&cursor, &entry);
        // The extraction judged the same full path: a copy that does not fit
        // was never written.
        std::string path = full_extraction_path(base, embedded_file_path(directory, entry));
        if (!path_fits(path)) continue;
        if (temporary && (!hold_folders_on_the_way(directory, entry, &on_the_way, &failed) ||
                          !is_embedded_copy(path, entry)))
            continue;
        os::delete_file(path.c_str());
    }
    release_folder_holds(&on_the_way);
    directory = full_extraction_path(base, directory);
    remove_abandoned_copies(directory);
    os::close_file(folder);  // its own hold would keep the folder
    os::remove_directory(directory.c_str());
}
