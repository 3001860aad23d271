#include "launcher/startup.h"

#include <cstdlib>
#include <cstring>

#include "launcher/config.h"
#include "launcher/messages.h"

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
