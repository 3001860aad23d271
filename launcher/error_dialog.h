// The error with details: the error details dialog of the windowed kind, or
// one error event in service mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/os.h"

// Dialog 101 and its controls.
constexpr std::uint32_t error_dialog_template = 101;
constexpr int error_dialog_icon = 1000;
constexpr int error_dialog_message_place = 1001;
constexpr int error_dialog_details_field = 1002;

// What the open dialog shows; both texts belong to the running
// show_error_with_details call.
extern std::atomic<const char*> error_dialog_message;
extern std::atomic<const char*> error_dialog_details;
// The open dialog's window, null when none is open. The splash window reads
// it from its own thread.
extern std::atomic<os::handle> error_dialog_window;

// Always reported, whatever messages_enabled says. A second report while a
// dialog is open waits until that dialog has ended.
void show_error_with_details(const char* details, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

std::intptr_t error_dialog_proc(os::handle dialog, std::uint32_t message, std::uintptr_t wparam,
                                std::intptr_t lparam);
