// The splash window: bitmap 8000 in a borderless window centred on the
// screen, on a thread of its own, until a time-out, until the process shows
// another window, or until it receives WM_CLOSE.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

constexpr std::uint32_t splash_bitmap = 8000;
constexpr std::uintptr_t splash_timeout_timer = 1;
constexpr std::uintptr_t splash_watch_timer = 2;
constexpr std::uint32_t splash_watch_period = 500;  // ms

// The splash state, written on the splash thread only.
extern std::atomic<os::handle> splash_window;
// The procedure that the class "STATIC" gave the window.
extern std::intptr_t static_procedure;
extern std::int32_t visible_window_count;
// The last window of the process that the watch counted besides the splash
// and the error details dialog.
extern os::handle application_window;

// Starts the splash thread and returns at once; later calls do nothing.
void start_splash_thread();
std::uint32_t splash_thread(void* parameter);
void create_splash_window();
std::intptr_t splash_window_proc(os::handle window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam);
std::int32_t count_visible_process_windows(std::uint32_t process_id);
int count_windows_proc(os::handle window, std::intptr_t process_id);
void close_splash();

// The period of the time-out timer for `seconds`, in ms; 0 for none (0 or
// fewer seconds). Periods beyond the system's longest are cut to it.
std::uint32_t splash_timeout_period(std::int32_t seconds);
