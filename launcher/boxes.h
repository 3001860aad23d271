// Message boxes with fixed titles, icons and buttons, and window centring.
#pragma once

#include <cstdint>

#include "os/os.h"

constexpr std::uint32_t box_question = 0x10024;     // YESNO | ICONQUESTION | SETFOREGROUND
constexpr std::uint32_t box_information = 0x10040;  // OK | ICONINFORMATION | SETFOREGROUND
constexpr std::uint32_t box_warning = 0x10030;      // OK | ICONWARNING | SETFOREGROUND
constexpr std::uint32_t box_error = 0x10010;        // OK | ICONERROR | SETFOREGROUND

#define TESSALY_PRINTF(f, a) __attribute__((format(printf, f, a)))
int ask_question_unowned(const char* format, ...) TESSALY_PRINTF(1, 2);
int ask_question(os::handle owner, const char* format, ...) TESSALY_PRINTF(2, 3);
int info_box(const char* format, ...) TESSALY_PRINTF(1, 2);
int info_box_owned(os::handle owner, const char* format, ...) TESSALY_PRINTF(2, 3);
int warning_box(const char* format, ...) TESSALY_PRINTF(1, 2);
int warning_box_owned(os::handle owner, const char* format, ...) TESSALY_PRINTF(2, 3);
int error_box(const char* format, ...) TESSALY_PRINTF(1, 2);
int error_box_owned(os::handle owner, const char* format, ...) TESSALY_PRINTF(2, 3);

// Moves a top-level window to the centre of the primary screen, same size.
void center_window(os::handle window);
// The position centre_window chooses: (screen - size) / 2, truncated
// toward zero.
long centered_origin(long screen, long size);
