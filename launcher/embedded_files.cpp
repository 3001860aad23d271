#include "launcher/embedded_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "launcher/config.h"
#include "launcher/format.h"
#include "launcher/messages.h"
#include "launcher/text.h"
#include "os/dirs.h"
#include "os/files.h"
#include "os/library.h"
#include "os/pipe.h"

namespace {

// Windows 9x opens no folder at all, and its volumes keep no access rights.
bool folders_can_be_held() {
    bool nt_family = true;
    return !os::windows_version(&nt_family) || nt_family;
}

// What a folder that fails its test is refused with.
std::uint32_t refusal(os::directory_trust trust) {
    return trust == os::directory_trust::unknown ? os::last_error() : os::error_untrusted_owner();
}

}  // namespace

bool hold_trusted_folder(const std::string& path, bool must_be_private, os::handle* folder) {
    *folder = nullptr;
    if (!folders_can_be_held()) return true;
    os::handle held = os::open_directory_held(path.c_str());
    if (held == nullptr) return false;
    os::directory_trust trust = os::held_directory_trust(held, path.c_str());
    bool trusted = trust == os::directory_trust::private_to_these ||
                   (trust == os::directory_trust::open_to_others && !must_be_private);
    if (!trusted) {
        std::uint32_t error = refusal(trust);
        os::close_file(held);
        os::set_last_error(error);
        return false;
    }
    *folder = held;
    return true;
}

bool hold_folders_on_the_way(const std::string& directory, const embedded_file_entry& entry, folder_holds* holds,
                             std::string* failed) {
    std::string name(entry.name, entry.name_length);
    os::to_native_separators(&name[0]);
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '\\' && name[at] != '/') continue;
        std::string path = directory + os::path_separator() + name.substr(0, at);
        if (std::find(holds->paths.begin(), holds->paths.end(), path) != holds->paths.end()) continue;
        os::handle folder = nullptr;
        if (!hold_trusted_folder(path, false, &folder)) {
            // One that is not there holds no copy: the copy's own write says so.
            if (os::last_error() != os::error_link_refused() && os::file_type(path.c_str()) == os::path_type::missing)
                continue;
            *failed = path;
            return false;
        }
        holds->paths.push_back(path);
        if (folder != nullptr) holds->handles.push_back(folder);
    }
    return true;
}

void release_folder_holds(folder_holds* holds) {
    for (os::handle h : holds->handles) os::close_file(h);
    holds->handles.clear();
    holds->paths.clear();
}

bool path_fits(const std::string& full_path) {
    if (full_path.size() < max_path) return true;
    os::set_last_error(os::error_name_too_long());
    return false;
}

std::string full_extraction_path(const std::string& base, const std::string& path) {
    char separator = os::path_separator();
    if (path.empty() || path[0] != '.' || (path.size() > 1 && path[1] != separator)) return path;
    // A root keeps its separator ("C:\", "/"): it is not doubled.
    std::size_t keep = !base.empty() && base.back() == separator ? base.size() - 1 : base.size();
    return base.substr(0, keep) + path.substr(1);
}

extract_directory_status derive_extract_directory(std::int32_t location, const std::string& folder,
                                                  const std::string& base, std::string* directory) {
    if (location == 0) {
        *directory = ".";
        return extract_directory_status::ok;
    }
    if (location == 1) {
        *directory = std::string(".") + os::path_separator() + folder;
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
    if (!path_fits(full_extraction_path(base, *directory))) return extract_directory_status::unusable;
    return extract_directory_status::ok;
}

std::string embedded_file_path(const std::string& directory, const embedded_file_entry& entry) {
    std::string name(entry.name, entry.name_length);
    os::to_native_separators(&name[0]);  // a directory level in the name, written with backslashes
    return directory + os::path_separator() + name;
}

void (*before_copy_moved)(const char* temporary) = nullptr;
void (*before_folder_set_aside)(const char* folder) = nullptr;
void (*before_folder_opened)(const char* folder) = nullptr;

bool holds_embedded_bytes(os::handle file, const embedded_file_entry& entry) {
    std::uint64_t size = 0;
    if (!os::file_size(file, &size) || size != entry.size) return false;
    unsigned char buffer[16384];
    std::uint32_t at = 0, got = 0;
    while (at < entry.size) {
        std::uint32_t want = std::min<std::uint32_t>(sizeof buffer, entry.size - at);
        if (!os::read_file(file, buffer, want, &got) || got == 0 || got > want ||
            std::memcmp(buffer, entry.data + at, got) != 0)
            return false;
        at += got;
    }
    return true;
}

namespace {

// Temporary copies are named "~kqextract-<process id>-<entry>.tmp": unique
// to one writer, and never taken for an archive by a class path wildcard or
// by the scan of a class path folder. The id has a fixed width, so that
// whether a copy's temporary fits under the path limit never depends on
// which process writes it.
constexpr char temporary_prefix[] = "~kqextract-";
constexpr char temporary_suffix[] = ".tmp";
// How long a copy that another process has open is waited for.
constexpr int replace_attempts = 10;
constexpr std::uint32_t replace_pause_ms = 20;

std::string temporary_copy_path(const std::string& directory, std::int32_t entry) {
    char name[64];
    format_into(name, sizeof name, "%s%010u-%d%s", temporary_prefix, os::current_process_id(), entry, temporary_suffix);
    return directory + os::path_separator() + name;
}

bool is_temporary_copy_name(const std::string& name) {
    std::size_t prefix = sizeof temporary_prefix - 1, suffix = sizeof temporary_suffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, temporary_prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, temporary_suffix) != 0)
        return false;
    std::string middle = name.substr(prefix, name.size() - prefix - suffix);
    std::size_t dash = middle.find('-');
    auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

// Stops the extraction at a copy whose path does not fit; the last error says so.
bool too_long(const std::string& path) {
    show_message_with_reason(msg_write_error, path.c_str());
    return false;
}

// Frees the collected paths whichever way the extraction ends.
struct path_list {
    string_builder builder;
    ~path_list() { string_builder_free(&builder); }
};

void report_damaged_resource(const embedded_resource_check& check, const std::string& directory) {
    std::string subject = directory;
    if (check.bad_name != nullptr && check.bad_name_length > 0 && check.bad_name_length <= max_embedded_name_length)
        subject += os::path_separator() + std::string(check.bad_name, check.bad_name_length);
    bool name_at_fault = check.status == embedded_resource_status::unsafe_name ||
                         check.status == embedded_resource_status::duplicate_name;
    os::set_last_error(name_at_fault ? os::error_invalid_name() : os::error_invalid_data());
    show_message_with_reason(msg_write_error, subject.c_str());
}

enum class copy_state { up_to_date, in_use, to_write };

// Whether the copy at `path` has the entry's size and last-write time, or
// is held by another process that shares it with nobody. The open shares
// everything: two starts that test the copy at once must not take it for
// one in use, nor keep the other from moving a new copy into place.
copy_state examine_copy(const std::string& path, const embedded_file_entry& entry) {
    os::handle file = os::open_file_shared(path.c_str());
    if (file == nullptr) return os::last_error() == os::error_sharing_violation() ? copy_state::in_use : copy_state::to_write;
    std::uint64_t size = 0;
    bool up_to_date = false;
    if (!os::file_size(file, &size)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC000006);
    } else {
        std::uint64_t written = 0;
        up_to_date = size == entry.size && os::file_last_write_time(file, &written) && written == entry.last_write_time;
    }
    os::close_file(file);
    return up_to_date ? copy_state::up_to_date : copy_state::to_write;
}

enum class write_result { written, in_use, failed };

// A copy that exists but cannot be replaced is in use, by another instance
// as a rule: it serves as it is. Otherwise the failure, whose reason is the
// last error, is reported under the copy's own path.
write_result not_written(const std::string& path) {
    std::uint32_t error = os::last_error();
    if (os::file_type(path.c_str()) == os::path_type::file) return write_result::in_use;
    os::set_last_error(error);
    show_message_with_reason(msg_write_error, path.c_str());
    return write_result::failed;
}

// Closes and deletes a temporary that will not be moved into place; the
// last error stays that of the failure.
void discard(os::handle file, const std::string& temporary) {
    std::uint32_t error = os::last_error();
    os::close_file(file);
    os::delete_file(temporary.c_str());
    os::set_last_error(error);
}

// Ends a write that failed: the partial temporary goes, the copy in place
// stays as it was.
write_result abandon(os::handle file, const std::string& temporary, const std::string& path) {
    discard(file, temporary);
    show_message_with_reason(msg_write_error, path.c_str());
    return write_result::failed;
}

bool move_into_place(const std::string& temporary, const std::string& path) {
    if (before_copy_moved != nullptr) before_copy_moved(temporary.c_str());
    return os::replace_file(temporary.c_str(), path.c_str());
}

// ---- the temporary directory, which other accounts may write ----------------

// Handles held until the process ends: the folder and every copy handed to
// the class path.
std::vector<os::handle>& held_handles() {
    static std::vector<os::handle> handles;
    return handles;
}

enum class held_copy { verified, absent_or_other, link };

// Opens the copy at `path` held (others may read it, nobody may change it)
// and keeps it when its size, time and every byte are the entry's. Any
// other copy, or one that cannot be opened now, is let go. Without
// `check_time` the bytes alone decide: for a copy this start has just moved
// into place (one that the file system cannot keep exactly would otherwise
// never serve), and for one it could not replace.
held_copy verify_copy(const std::string& path, const embedded_file_entry& entry, bool check_time) {
    os::handle file = os::open_file_held(path.c_str());
    if (file == nullptr)
        return os::last_error() == os::error_link_refused() ? held_copy::link : held_copy::absent_or_other;
    std::uint64_t size = 0, written = 0;
    bool same = false;
    if (!os::file_size(file, &size)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC000006);
    } else if (size == entry.size &&
               (!check_time || (os::file_last_write_time(file, &written) && written == entry.last_write_time))) {
        same = holds_embedded_bytes(file, entry);
    }
    if (!same) {
        os::close_file(file);
        return held_copy::absent_or_other;
    }
    held_handles().push_back(file);
    return held_copy::verified;
}

enum class held_write { moved, not_moved, failed };

// Writes the entry whole under the temporary's name, which no file or link
// may hold before, and moves it over `path`. A move that fails leaves
// nothing behind; the copy in place stays.
held_write write_and_move(const std::string& path, const std::string& temporary, const embedded_file_entry& entry) {
    os::handle file = os::create_replacement_file(temporary.c_str());
    if (file == nullptr) {
        show_message_with_reason(msg_write_error, path.c_str());
        return held_write::failed;
    }
    std::uint32_t written = 0;
    bool wrote = os::write_file(file, entry.data, entry.size, &written);
    if (!wrote || written != entry.size) {
        if (wrote) os::set_last_error(os::error_disk_full());
        abandon(file, temporary, path);
        return held_write::failed;
    }
    if (!os::set_file_last_write_time(file, entry.last_write_time)) {
        abandon(file, temporary, path);
        return held_write::failed;
    }
    // Moved while still held, so that no other start's sweep deletes it.
    if (!move_into_place(temporary, path)) {
        discard(file, temporary);
        return held_write::not_moved;
    }
    os::close_file(file);
    return held_write::moved;
}

// A copy in the temporary directory serves only once this process holds it
// with the embedded bytes. Other starts verify the same copy side by side;
// one that has just moved its own into place holds it for writing a moment
// longer, and that is waited for. Only the first look asks for the time:
// after a write, moved or kept out by another start that holds the copy
// (another build of the application may stamp the same bytes with another
// time), the bytes decide. A link, or a copy that stays other than the
// entry and cannot be replaced, is not trusted.
bool hold_copy(const std::string& path, const std::string& temporary, bool temporary_fits,
               const embedded_file_entry& entry) {
    std::uint32_t error = os::error_sharing_violation();
    for (int attempt = 1; attempt <= replace_attempts; ++attempt) {
        held_copy state = verify_copy(path, entry, attempt == 1);
        if (state == held_copy::verified) return true;
        if (state == held_copy::link) {
            error = os::error_link_refused();
            break;
        }
        if (attempt == replace_attempts) break;
        if (!temporary_fits) {
            error = os::error_name_too_long();
            break;
        }
        // Whoever keeps the copy from this start (another start writing it
        // the same moment, as a rule) is given a moment.
        if (attempt > 1) os::sleep_milliseconds(replace_pause_ms);
        held_write result = write_and_move(path, temporary, entry);
        if (result == held_write::failed) return false;
        if (result == held_write::not_moved) error = os::last_error();
    }
    os::set_last_error(error);
    show_message_with_reason(msg_write_error, path.c_str());
    return false;
}

// How often the folder in the temporary directory is looked at anew while
// other starts set it aside or hold it for a moment.
constexpr int folder_attempts = 10;

// A name beside `directory` that nobody can guess: its own name, a dash and
// 32 random hexadecimal digits.
bool aside_name(const std::string& directory, std::string* aside) {
    unsigned char random[16];
    if (!os::random_bytes(random, sizeof random)) return false;
    static const char digits[] = "0123456789abcdef";
    *aside = directory + '-';
    for (unsigned char byte : random) {
        *aside += digits[byte >> 4];
        *aside += digits[byte & 15];
    }
    return true;
}

// Whether the folder that a failed open or rename was meant for is gone:
// set aside by another start, or removed by a cleanup, meanwhile. A failure
// that found nothing there says so itself: by the time the path is looked
// at, a third start may have made the new folder.
bool folder_gone(const std::string& directory, std::uint32_t error) {
    if (os::error_is_not_found(error)) return true;
    return error != os::error_link_refused() && os::file_type(directory.c_str()) == os::path_type::missing;
}

// The folder in the temporary directory serves only when no other account
// can ever have opened it: Windows checks rights at the open, so an open
// made while a folder let others in keeps what it was granted (the right to
// make it a mount point once it is empty, among them), whatever its rights
// say later. So it is this start's new folder, or one found private, as a
// start made it. Any other folder of a trusted owner is set aside under a
// name nobody can guess, with nothing in it touched, and a new one made in
// its place. The folder that serves is held until the process ends. False,
// with the reason as the last error, for another account's folder, a link,
// or one that cannot be set aside.
bool take_private_folder(const std::string& directory) {
    if (!folders_can_be_held()) {
        os::create_private_directory(directory.c_str());  // no rights there: nothing to test
        return true;
    }
    std::uint32_t error = os::error_untrusted_owner();
    for (int attempt = 1; attempt <= folder_attempts; ++attempt) {
        // Another start's hold or rename lasts a moment.
        if (attempt > 1 && error == os::error_sharing_violation()) os::sleep_milliseconds(replace_pause_ms);
        bool made = os::create_private_directory(directory.c_str());
        std::uint32_t create_error = made ? 0 : os::last_error();
        if (before_folder_opened != nullptr) before_folder_opened(directory.c_str());
        os::handle folder = os::open_directory_held(directory.c_str());
        if (folder == nullptr) {
            error = os::last_error();
            if (error == os::error_sharing_violation()) continue;
            if (!folder_gone(directory, error)) break;
            if (!made) error = create_error;
            continue;
        }
        os::directory_trust trust = os::held_directory_trust(folder, directory.c_str());
        if (trust == os::directory_trust::private_to_these) {
            held_handles().push_back(folder);
            return true;
        }
        error = refusal(trust);
        os::close_file(folder);
        // A folder this start has just made that does not read back as
        // private: the system keeps other rights than it was given.
        if (trust != os::directory_trust::open_to_others || made) break;
        std::string aside;
        if (!aside_name(directory, &aside)) {
            error = os::last_error();
            break;
        }
        if (before_folder_set_aside != nullptr) before_folder_set_aside(directory.c_str());
        if (os::set_directory_aside(directory.c_str(), aside.c_str())) {
            error = os::error_untrusted_owner();  // should the turns run out
            continue;
        }
        error = os::last_error();
        if (error != os::error_sharing_violation() && !folder_gone(directory, error)) break;
    }
    os::set_last_error(error);
    return false;
}

// The copy is written whole under a temporary name, given its time, and
// only then moved over `path` in one step, so that no other start ever
// finds it half-written, whatever happens to this one meanwhile.
write_result write_copy(const std::string& path, const std::string& temporary, const embedded_file_entry& entry) {
    os::handle file = os::create_replacement_file(temporary.c_str());
    if (file == nullptr) return not_written(path);
    std::uint32_t written = 0;
    bool wrote = os::write_file(file, entry.data, entry.size, &written);
    if (!wrote || written != entry.size) {
        if (wrote) os::set_last_error(os::error_disk_full());  // a short write leaves no error of its own
        return abandon(file, temporary, path);
    }
    if (!os::set_file_last_write_time(file, entry.last_write_time)) return abandon(file, temporary, path);
    // Moved while still held, so that no other start takes it for a
    // leftover and deletes it in between. A copy that is open (another
    // start testing it, a runtime reading it) cannot be replaced: when it is
    // the same copy, put there by another start, it serves; a brief test
    // ends soon; one held longer is in use and serves as it is.
    for (int attempt = 1;; ++attempt) {
        if (move_into_place(temporary, path)) {
            os::close_file(file);
            return write_result::written;
        }
        std::uint32_t error = os::last_error();
        // Waited for only while an out-of-date copy stands in the way.
        bool wait = attempt < replace_attempts && os::file_type(path.c_str()) == os::path_type::file &&
                    examine_copy(path, entry) == copy_state::to_write;
        os::set_last_error(error);
        if (!wait) {
            discard(file, temporary);
            return not_written(path);
        }
        os::sleep_milliseconds(replace_pause_ms);
    }
}

}  // namespace

void release_held_copies() {
    for (os::handle h : held_handles()) os::close_file(h);
    held_handles().clear();
}

void remove_abandoned_copies(const std::string& directory) {
    os::handle listing = nullptr;
    os::directory_entry entry;
    for (int step = os::list_first(directory.c_str(), &listing, &entry); step > 0;
         step = os::list_next(listing, &entry)) {
        // A writer holds its temporary until it has moved it into place;
        // one that nobody holds was left by a start that did not finish.
        if (!entry.is_directory && is_temporary_copy_name(entry.name))
            os::delete_unused_file((directory + os::path_separator() + entry.name).c_str());
    }
    os::list_close(listing);
}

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

    // What "." stands for: the executable's directory, current at this point.
    char base[max_path + 1] = "";
    if ((c.extract_location == 0 || c.extract_location == 1) && !os::get_current_directory(base, sizeof base)) {
        show_message_with_reason(msg_access_error, "CURRENT_DIR");
        return false;
    }
    std::string directory;
    switch (derive_extract_directory(c.extract_location, c.main_class_hex, base, &directory)) {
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
    // In the temporary directory, which other accounts may write, the folder
    // is this account's alone before any copy in it is looked at, and held,
    // so that it stays this folder and no link put in its place.
    bool held = c.extract_location != 0 && c.extract_location != 1;
    if (held && check.file_count > 0) {
        if (!take_private_folder(directory)) {
            show_message_with_reason(msg_write_error, directory.c_str());
            return false;
        }
    } else if (held) {
        os::create_private_directory(directory.c_str());
    } else if (c.extract_location != 0) {
        os::create_directory(directory.c_str());
    }
    remove_abandoned_copies(directory);

    path_list paths;
    folder_holds on_the_way;
    embedded_file_cursor cursor = first_embedded_file(data, size);
    for (std::int32_t i = 0; i < check.file_count; ++i) {
        embedded_file_entry entry;
        next_embedded_file(&cursor, &entry);  // sound: checked above
        std::string path = embedded_file_path(directory, entry);
        string_builder_append(&paths.builder, path.c_str());
        string_builder_append(&paths.builder, ";");
        // Windows' calls refuse a longer full path, where Wine would write
        // through the relative one: such a copy is never written, so the
        // cleanup, which passes it over, never leaves one behind. Nor is one
        // whose temporary would not fit.
        if (!path_fits(full_extraction_path(base, path))) return too_long(path);
        std::string temporary = temporary_copy_path(directory, i);
        if (held) {
            std::string failed;
            bool trusted = hold_folders_on_the_way(directory, entry, &on_the_way, &failed);
            // Held until the process ends, as the copies in them are.
            held_handles().insert(held_handles().end(), on_the_way.handles.begin(), on_the_way.handles.end());
            on_the_way.handles.clear();
            if (!trusted) {
                show_message_with_reason(msg_write_error, failed.c_str());
                return false;
            }
            if (!hold_copy(path, temporary, path_fits(full_extraction_path(base, temporary)), entry)) return false;
            continue;
        }
        if (examine_copy(path, entry) != copy_state::to_write) continue;
        if (!path_fits(full_extraction_path(base, temporary))) return too_long(path);
        if (write_copy(path, temporary, entry) == write_result::failed) return false;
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
