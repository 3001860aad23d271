#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/console_setup.h"
#include "os/posix/hooks.h"

namespace os {
namespace {

posix::console_recorder* recorder = nullptr;

bool record(const std::string& line) {
    if (recorder == nullptr) return false;
    recorder->calls.push_back(line);
    return true;
}

bool fail(std::uint32_t error) {
    errno = static_cast<int>(error);
    return false;
}

handle const fake_hook = reinterpret_cast<handle>(0x70);

}  // namespace

namespace posix {
void record_console(console_recorder* r) { recorder = r; }
}  // namespace posix

// No console, desktop or message hooks natively, unless a test records.
bool allocate_console() { return record("allocate_console") || fail(ENOSYS); }

bool free_console() { return record("free_console") || fail(ENOSYS); }

void reopen_standard_streams() { record("reopen_standard_streams"); }

bool lock_desktop_window_update() {
    if (!record("lock_desktop")) return fail(ENOSYS);
    return recorder->lock_error == 0 || fail(recorder->lock_error);
}

void unlock_window_update() {
    if (record("unlock_window_update")) errno = static_cast<int>(recorder->unlock_error);
}

void format_with_number(char* buf, std::size_t size, const char* format, std::uint32_t value) {
    if (size == 0) return;
    // The format is one of the launcher's own, with one "%u".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buf, size, format, static_cast<unsigned>(value));
#pragma GCC diagnostic pop
}

bool set_console_title(const char* title) {
    if (!record(std::string("set_console_title ") + title)) return fail(ENOSYS);
    return recorder->title_error == 0 || fail(recorder->title_error);
}

void wait_milliseconds(std::uint32_t milliseconds) { record("wait " + std::to_string(milliseconds)); }

bool enumerate_top_level_windows(enumeration_procedure visit, std::intptr_t data) {
    if (recorder != nullptr) {
        for (const posix::console_window& w : recorder->windows)
            if (visit(w.window, data) == 0) return false;
        errno = static_cast<int>(recorder->enumeration_error);
    }
    return true;
}

int get_window_text(handle window, char* buf, int size) {
    if (size <= 0) return 0;
    buf[0] = '\0';
    if (recorder == nullptr) return 0;
    for (const posix::console_window& w : recorder->windows) {
        if (w.window != window) continue;
        std::size_t n = w.text.size() < static_cast<std::size_t>(size - 1) ? w.text.size() : size - 1;
        std::memcpy(buf, w.text.data(), n);
        buf[n] = '\0';
        return static_cast<int>(n);
    }
    return 0;
}

void hide_window_now_and_async(handle window) { record("hide_window " + posix::handle_name(window)); }

handle set_get_message_hook(message_hook_procedure) {
    if (!record("set_get_message_hook")) {
        errno = ENOSYS;
        return nullptr;
    }
    return fake_hook;
}

std::intptr_t call_next_hook(handle hook, int code, std::uintptr_t wparam, std::intptr_t) {
    if (!record("call_next_hook " + posix::handle_name(hook) + " " + std::to_string(code) + " " +
                std::to_string(wparam)))
        return 0;
    return recorder->next_hook_result;
}

std::uint32_t hooked_message(std::intptr_t lparam) {
    const auto* message = reinterpret_cast<const std::uint32_t*>(lparam);
    return message != nullptr ? *message : 0;
}

}  // namespace os
