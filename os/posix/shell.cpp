#include <cerrno>
#include <cstdio>
#include <string>

#include "os/posix/hooks.h"
#include "os/shell.h"

namespace os {
namespace {

posix::shell_recorder* recorder = nullptr;

std::string hex(const void* value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%zx", reinterpret_cast<std::size_t>(value));
    return buf;
}

std::string text_or_none(const char* text) { return text != nullptr ? text : "<none>"; }

void record(const std::string& call) {
    if (recorder != nullptr) recorder->calls.push_back(call);
}

}  // namespace

namespace posix {
void record_shell(shell_recorder* r) { recorder = r; }
}  // namespace posix

void debug_output(const char* text) { record("debug_output " + std::string(text)); }

int save_file_dialog(const save_file_request& request) {
    record("save_file_dialog instance=" + hex(request.instance) + " owner=" + hex(request.owner) +
           " directory=" + text_or_none(request.initial_directory) + " file=" + text_or_none(request.file) +
           " size=" + std::to_string(request.file_size) +
           " extension=" + text_or_none(request.default_extension));
    if (recorder == nullptr) {
        errno = ENOSYS;
        return 0;
    }
    return recorder->dialog_result;
}

// Window calls go with those of the dialogs, in one order.
void bring_window_to_top(handle window) {
    posix::record_window_call("bring_window_to_top " + posix::handle_name(window));
}
void set_focus(handle window) { posix::record_window_call("set_focus " + posix::handle_name(window)); }

std::intptr_t shell_execute_open(const char* path) {
    record("shell_execute_open " + text_or_none(path));
    return recorder != nullptr ? recorder->open_result : 31;  // no association
}

char* clipboard_text() {
    record("clipboard_text");
    return nullptr;
}

bool replace_clipboard_text(const char* text) {
    record("replace_clipboard_text " + text_or_none(text));
    errno = ENOSYS;
    return false;
}

}  // namespace os
