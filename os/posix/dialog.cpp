#include <cerrno>
#include <cstdio>
#include <mutex>

#include "os/dialog.h"
#include "os/posix/hooks.h"

namespace os {
namespace {
std::vector<std::string>* window_sink = nullptr;
std::vector<posix::window_message> scripted_messages;
std::vector<posix::fake_window> top_level_windows;
bool dialog_ended = false;
std::intptr_t dialog_result = -1;
std::recursive_mutex lock;

handle const fake_dialog = reinterpret_cast<handle>(0x10);
}  // namespace

namespace posix {
void record_window_calls(std::vector<std::string>* sink, std::vector<window_message> dialog_messages) {
    window_sink = sink;
    scripted_messages = std::move(dialog_messages);
}

bool record_window_call(const std::string& line) {
    if (window_sink == nullptr) return false;
    window_sink->push_back(line);
    return true;
}

std::string handle_name(handle h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(h)));
    return buf;
}

void fake_top_level_windows(std::vector<fake_window> windows) { top_level_windows = std::move(windows); }
const std::vector<fake_window>& fake_windows() { return top_level_windows; }
}  // namespace posix

// No dialogs natively, unless a test records a scripted one.
std::intptr_t dialog_box(std::uint32_t template_id, window_procedure procedure) {
    if (!posix::record_window_call("dialog_box " + std::to_string(template_id))) {
        errno = ENOSYS;
        return -1;
    }
    dialog_ended = false;
    dialog_result = -1;
    procedure(fake_dialog, wm_initdialog, 0, 0);
    for (const posix::window_message& m : scripted_messages) {
        if (dialog_ended) break;
        procedure(fake_dialog, m.message, m.wparam, m.lparam);
    }
    return dialog_ended ? dialog_result : -1;
}

void end_dialog(handle dialog, std::intptr_t result) {
    if (posix::record_window_call("end_dialog " + posix::handle_name(dialog) + " " + std::to_string(result))) {
        dialog_ended = true;
        dialog_result = result;
    }
}

void set_error_icon(handle dialog, int control_id) {
    posix::record_window_call("set_error_icon " + posix::handle_name(dialog) + " " + std::to_string(control_id));
}

void hide_dialog_item(handle dialog, int control_id) {
    posix::record_window_call("hide_dialog_item " + posix::handle_name(dialog) + " " + std::to_string(control_id));
}

void set_dialog_item_text(handle dialog, int control_id, const char* text) {
    posix::record_window_call("set_dialog_item_text " + posix::handle_name(dialog) + " " +
                              std::to_string(control_id) + " " + text);
}

bool set_foreground_window(handle window) {
    if (posix::record_window_call("set_foreground_window " + posix::handle_name(window))) return true;
    errno = ENOSYS;
    return false;
}

void draw_path_text(handle dialog, int control_id, const char* text) {
    posix::record_window_call("draw_path_text " + posix::handle_name(dialog) + " " + std::to_string(control_id) +
                              " " + text);
}

void enter_dialog_lock() { lock.lock(); }
void leave_dialog_lock() { lock.unlock(); }

}  // namespace os
