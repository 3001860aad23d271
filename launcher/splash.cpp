#include "launcher/splash.h"

#include "launcher/boxes.h"
#include "launcher/config.h"
#include "launcher/error_dialog.h"
#include "os/splash.h"

std::atomic<os::handle> splash_window{nullptr};
std::intptr_t static_procedure = 0;
std::int32_t visible_window_count = 0;
os::handle application_window = nullptr;

namespace {
constexpr std::int64_t longest_timer_period = 0x7FFFFFFF;  // USER_TIMER_MAXIMUM
std::atomic<bool> splash_started{false};
}  // namespace

std::uint32_t splash_timeout_period(std::int32_t seconds) {
    if (seconds <= 0) return 0;
    std::int64_t period = static_cast<std::int64_t>(seconds) * 1000;
    return static_cast<std::uint32_t>(period < longest_timer_period ? period : longest_timer_period);
}

void start_splash_thread() {
    if (splash_started.exchange(true)) return;
    os::start_thread(splash_thread);
}

std::uint32_t splash_thread(void*) {
    create_splash_window();
    os::handle window = splash_window.load();
    if (config.splash_until_window) {
        os::set_timer(window, splash_watch_timer, splash_watch_period);
    } else if (std::uint32_t period = splash_timeout_period(config.splash_seconds)) {
        os::set_timer(window, splash_timeout_timer, period);
    }
    os::run_message_loop();
    return 0;
}

void create_splash_window() {
    os::handle window = os::create_bitmap_popup(config.splash_title.c_str());
    splash_window.store(window);
    if (window == nullptr) return;
    static_procedure = os::procedure_of(window);
    os::subclass_window(window, splash_window_proc);

    os::handle bitmap = os::load_bitmap(splash_bitmap);
    if (bitmap == nullptr) return;  // stays hidden, at (0, 0), without size
    os::set_static_bitmap(window, bitmap);

    os::rect r{};
    os::window_rect(window, &r);
    long screen_width = 0, screen_height = 0;
    os::screen_size(&screen_width, &screen_height);
    os::place_window(window, centered_origin(screen_width, r.right - r.left),
                     centered_origin(screen_height, r.bottom - r.top));
    os::show_window(window, true);
    os::set_foreground_window(window);
}

std::intptr_t splash_window_proc(os::handle window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam) {
    if (message == os::wm_nchittest) return os::ht_client;
    if (message == os::wm_close) {
        os::post_quit_message(0);
    } else if (message == os::wm_timer && wparam == splash_timeout_timer) {
        os::kill_timer(splash_window.load(), splash_timeout_timer);
        close_splash();
    } else if (message == os::wm_timer && wparam == splash_watch_timer) {
        if (count_visible_process_windows(os::current_process_id()) >= 2) {
            os::kill_timer(splash_window.load(), splash_watch_timer);
            close_splash();
        }
    }
    return os::call_window_procedure(static_procedure, window, message, wparam, lparam);
}

std::int32_t count_visible_process_windows(std::uint32_t process_id) {
    visible_window_count = 0;
    os::enumerate_windows(count_windows_proc, static_cast<std::intptr_t>(process_id));
    return visible_window_count;
}

int count_windows_proc(os::handle window, std::intptr_t process_id) {
    if (os::window_process_id(window) != static_cast<std::uint32_t>(process_id)) return 1;
    if (!os::is_window_visible(window)) return 1;
    ++visible_window_count;
    if (window != splash_window.load() && window != error_dialog_window.load()) application_window = window;
    return 1;
}

void close_splash() {
    os::handle window = splash_window.load();
    os::show_window(window, false);
    os::post_quit_to(window);
    os::lock_desktop_update(true);
    if (application_window != nullptr) os::set_foreground_window(application_window);
    // After the application's window, so that an open dialog ends in front.
    if (os::handle dialog = error_dialog_window.load()) os::set_foreground_window(dialog);
    os::lock_desktop_update(false);
}
