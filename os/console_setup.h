// The console, desktop and message-hook calls of the console set-up.
// Natively there is no console to allocate and no desktop: the calls answer
// as unavailable (see os/posix/hooks.h for the recording seam of the tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace os {

constexpr std::uint32_t wm_quit = 0x0012;
constexpr std::uintptr_t pm_remove = 0x0001;

// AllocConsole / FreeConsole.
bool allocate_console();
bool free_console();
// stdin reopened on "CONIN$" ("r"), stdout and stderr on "CONOUT$" ("a").
void reopen_standard_streams();

// LockWindowUpdate of the desktop window; false (last error set) when it
// fails. unlock_window_update is LockWindowUpdate with no window.
bool lock_desktop_window_update();
void unlock_window_update();

// `format` with one unsigned number, by the system's wsprintfA; the text is
// cut to `size` - 1 characters.
void format_with_number(char* buf, std::size_t size, const char* format, std::uint32_t value);
bool set_console_title(const char* title);
void wait_milliseconds(std::uint32_t milliseconds);

// EnumWindows: `visit` sees each top-level window with `data` until it
// answers 0. True when every window was visited (EnumWindows' result).
using enumeration_procedure = int (*)(handle window, std::intptr_t data);
bool enumerate_top_level_windows(enumeration_procedure visit, std::intptr_t data);
// GetWindowTextA into `buf` of `size` bytes; returns the length.
int get_window_text(handle window, char* buf, int size);
// ShowWindow, then ShowWindowAsync, both SW_HIDE.
void hide_window_now_and_async(handle window);

// A WH_GETMESSAGE hook procedure: hook code, wParam, lParam (the message
// record, read with hooked_message).
using message_hook_procedure = std::intptr_t (*)(int code, std::uintptr_t wparam, std::intptr_t lparam);
// SetWindowsHookExA(WH_GETMESSAGE) with no module handle for every thread
// (thread id 0); null when it fails. One procedure per process.
handle set_get_message_hook(message_hook_procedure procedure);
std::intptr_t call_next_hook(handle hook, int code, std::uintptr_t wparam, std::intptr_t lparam);
// The message id of the record that a get-message hook receives.
std::uint32_t hooked_message(std::intptr_t lparam);

}  // namespace os
