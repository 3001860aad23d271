// The console that the launch kind and mode need, given before the Java
// runtime is loaded: a visible one when the INI file asks for it in the
// windowed kind, one for the service, and on Windows 9x a hidden one that
// receives the output otherwise lost, with a message hook that frees it
// when the application's message loop ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

// The get-message hook installed in the windowed kind on Windows 9x; null
// unless it was. The JVM's exit hook removes it.
extern std::atomic<os::handle> console_hook;

// True when the console of the launch kind and mode is set up (or none was
// needed); false after a reported failure of the hidden console.
bool set_up_console();

// The steps of set_up_console, in its order.
bool set_up_hidden_console();
void install_console_hook();

std::intptr_t console_message_hook(int code, std::uintptr_t wparam, std::intptr_t lparam);
// Enumeration procedure: `title` is the address of the hidden console's
// title; hides the first window bearing it and stops there.
int hide_console_window_proc(os::handle window, std::intptr_t title);

// Longest window text compared with the title.
constexpr int console_window_text_length = 1024;
constexpr std::uint32_t console_title_settle_ms = 50;
