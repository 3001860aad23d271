#include <cerrno>

#include "os/posix/hooks.h"
#include "os/splash.h"

namespace os {
namespace {

using posix::handle_name;
using posix::record_window_call;

std::string number(long long n) { return std::to_string(n); }

bool unavailable() {
    errno = ENOSYS;
    return false;
}

}  // namespace

// No windows, timers or window threads natively, unless a test records
// the calls.
handle create_bitmap_popup(const char* title) {
    if (!record_window_call(std::string("create_bitmap_popup ") + title)) return nullptr;
    return reinterpret_cast<handle>(0x20);
}

std::intptr_t procedure_of(handle window) {
    return record_window_call("procedure_of " + handle_name(window)) ? 0x30 : 0;
}

bool subclass_window(handle window, window_procedure) {
    return record_window_call("subclass_window " + handle_name(window)) || unavailable();
}

std::intptr_t call_window_procedure(std::intptr_t procedure, handle window, std::uint32_t message,
                                    std::uintptr_t wparam, std::intptr_t) {
    record_window_call("call_window_procedure " + number(procedure) + " " + handle_name(window) + " " +
                       number(message) + " " + number(static_cast<long long>(wparam)));
    return 0;
}

handle load_bitmap(std::uint32_t id) {
    record_window_call("load_bitmap " + number(id));
    errno = ENOSYS;
    return nullptr;
}

void set_static_bitmap(handle window, handle bitmap) {
    record_window_call("set_static_bitmap " + handle_name(window) + " " + handle_name(bitmap));
}

void place_window(handle window, long x, long y) {
    record_window_call("place_window " + handle_name(window) + " " + number(x) + " " + number(y));
}

void show_window(handle window, bool visible) {
    record_window_call("show_window " + handle_name(window) + (visible ? " show" : " hide"));
}

bool set_timer(handle window, std::uintptr_t id, std::uint32_t milliseconds) {
    return record_window_call("set_timer " + handle_name(window) + " " + number(static_cast<long long>(id)) + " " +
                              number(milliseconds)) ||
           unavailable();
}

void kill_timer(handle window, std::uintptr_t id) {
    record_window_call("kill_timer " + handle_name(window) + " " + number(static_cast<long long>(id)));
}

void run_message_loop() { record_window_call("run_message_loop"); }

void post_quit_message(int exit_code) { record_window_call("post_quit_message " + number(exit_code)); }

void post_quit_to(handle window) { record_window_call("post_quit_to " + handle_name(window)); }

void enumerate_windows(window_visitor visit, std::intptr_t data) {
    for (const posix::fake_window& w : posix::fake_windows())
        if (visit(w.window, data) == 0) break;
}

std::uint32_t window_process_id(handle window) {
    for (const posix::fake_window& w : posix::fake_windows())
        if (w.window == window) return w.process_id;
    return 0;
}

bool is_window_visible(handle window) {
    for (const posix::fake_window& w : posix::fake_windows())
        if (w.window == window) return w.visible;
    return false;
}

void lock_desktop_update(bool lock) { record_window_call(lock ? "lock_desktop_update" : "unlock_desktop_update"); }

bool start_thread(thread_routine) { return record_window_call("start_thread") || unavailable(); }

}  // namespace os
