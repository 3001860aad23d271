/*
 * Gives the process the console its launch kind and mode need before the runtime starts. In the
 * console kind only a service gets a new one. In the windowed kind a visible one appears when both
 * output modes are zero and show_console is set. On Windows 9x a hidden one may also be made and a
 * get-message hook installed. The hidden console is found by its per-process title and hidden
 * while window updates are locked.
 */
#include "launcher/console_setup.h"

#include <cstring>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "os/console_setup.h"

// Set by install_console_hook; the hook passes every message on to it.
std::atomic<os::handle> console_hook{nullptr};

namespace {

void allocate_and_reopen() {
    os::allocate_console();
    os::reopen_standard_streams();
}

// Unlocking must not cost the report its reason: the failed call's error
// is kept across it.
void unlock_keeping_last_error() {
    std::uint32_t error = os::last_error();
    os::unlock_window_update();
    os::set_last_error(error);
}

}  // namespace

bool set_up_console() {
    if (config.launch_kind == launch_kind_console) {
        if (config.service_mode) allocate_and_reopen();
        return true;
    }
    if (config.launch_kind != launch_kind_windowed) return true;

    const bool modes_zero = config.stdout_mode == 0 && config.stderr_mode == 0;
    if (modes_zero && config.show_console) allocate_and_reopen();
    // A failure here stops setup before the hook is installed.
    if (config.windows_9x && (!modes_zero || config.service_mode)) {
        if (!set_up_hidden_console()) return false;
    }
    if (config.windows_9x) install_console_hook();
    return true;
}

bool set_up_hidden_console() {
    if (!os::lock_desktop_window_update()) {
        show_error_with_reason(INTERNAL_ERROR_RC0000022);
        return false;
    }
    os::allocate_console();

    char title[32];
    // The process id makes the title match only this process's console.
    os::format_with_number(title, sizeof title, "kqc%u", os::current_process_id());
    if (!os::set_console_title(title)) {
        unlock_keeping_last_error();
        show_error_with_reason(INTERNAL_ERROR_RC0000025);
        return false;
    }
    // The console window takes its title a moment later.
    os::wait_milliseconds(console_title_settle_ms);

    // The procedure stops enumeration after hiding a window, so a completed enumeration means no
    // window bore the title.
    if (os::enumerate_top_level_windows(hide_console_window_proc, reinterpret_cast<std::intptr_t>(title))) {
        unlock_keeping_last_error();
        show_error_with_reason(INTERNAL_ERROR_RC0000026);
        return false;
    }
    os::unlock_window_update();
    os::reopen_standard_streams();
    return true;
}

void install_console_hook() { console_hook.store(os::set_get_message_hook(console_message_hook)); }

std::intptr_t console_message_hook(int code, std::uintptr_t wparam, std::intptr_t lparam) {
    // Only a WM_QUIT removed from the queue, not one merely peeked at, frees the console.
    if (code >= 0 && wparam == os::pm_remove && os::hooked_message(lparam) == os::wm_quit) os::free_console();
    return os::call_next_hook(console_hook.load(), code, wparam, lparam);
}

int hide_console_window_proc(os::handle window, std::intptr_t title) {
    char text[console_window_text_length + 1];
    text[0] = '\0';
    os::get_window_text(window, text, sizeof text);
    if (text[0] == '\0' || std::strcmp(text, reinterpret_cast<const char*>(title)) != 0) return 1;
    os::hide_window_now_and_async(window);
    return 0;
}
