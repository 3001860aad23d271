// The window, timer, message-loop and thread calls of the splash window.
// Natively there are no windows: the calls answer as unavailable (see
// os/posix/hooks.h for the recording seam of the tests).
#pragma once

#include <cstdint>

#include "os/dialog.h"
#include "os/os.h"

namespace os {

// A window of the system class "STATIC" showing a bitmap, as a hidden
// popup at (0, 0) of size 0 x 0 with the text `title`, made by the
// executable's module; null when it cannot be created.
handle create_bitmap_popup(const char* title);

// A window's own procedure (GetWindowLongPtrA), to be called on with
// call_window_procedure; 0 when there is none.
std::intptr_t procedure_of(handle window);
// Subclasses `window`: from now on `procedure` receives its messages.
bool subclass_window(handle window, window_procedure procedure);
std::intptr_t call_window_procedure(std::intptr_t procedure, handle window, std::uint32_t message,
                                    std::uintptr_t wparam, std::intptr_t lparam);

// Bitmap `id` of the executable's resources, or null.
handle load_bitmap(std::uint32_t id);
// STM_SETIMAGE with the bitmap: the control takes the bitmap's size.
void set_static_bitmap(handle window, handle bitmap);
// Moves a window, keeping its size and its place in the Z order, without
// activating it.
void place_window(handle window, long x, long y);
void show_window(handle window, bool visible);

// Timers without a timer procedure: they arrive as WM_TIMER.
bool set_timer(handle window, std::uintptr_t id, std::uint32_t milliseconds);
void kill_timer(handle window, std::uintptr_t id);

// The calling thread's message loop, until its quit message.
void run_message_loop();
void post_quit_message(int exit_code);
// WM_QUIT posted to a window's queue, both parameters 0.
void post_quit_to(handle window);

// EnumWindows: `visit` sees every top-level window with `data`; a zero
// answer stops the enumeration.
using window_visitor = int (*)(handle window, std::intptr_t data);
void enumerate_windows(window_visitor visit, std::intptr_t data);
std::uint32_t window_process_id(handle window);
bool is_window_visible(handle window);
// Locks the desktop window against redrawing, or unlocks it.
void lock_desktop_update(bool lock);

// A thread of default security and stack size that runs `routine` at once
// with a null parameter; nobody waits for it. False when none can start.
using thread_routine = std::uint32_t (*)(void* parameter);
bool start_thread(thread_routine routine);

}  // namespace os
