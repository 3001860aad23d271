// Dialogs from the executable's own templates, and the few window and
// drawing calls the error details dialog makes. Natively there are no
// windows: the calls answer as unavailable (see os/posix/hooks.h for the
// recording seam of the tests).
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// Window messages and command values, with their Win32 numbers.
constexpr std::uint32_t wm_close = 0x0010;
constexpr std::uint32_t wm_paint = 0x000F;
constexpr std::uint32_t wm_nchittest = 0x0084;
constexpr std::uint32_t wm_initdialog = 0x0110;
constexpr std::uint32_t wm_command = 0x0111;
constexpr std::uint32_t wm_syscommand = 0x0112;
constexpr std::uint32_t wm_timer = 0x0113;
constexpr std::uintptr_t sc_close = 0xF060;
constexpr int id_ok = 1;
constexpr int id_cancel = 2;
constexpr std::intptr_t ht_client = 1;

// A window or dialog procedure in portable types: window, message, wParam,
// lParam. A dialog procedure answers nonzero for a message it handled.
using window_procedure = std::intptr_t (*)(handle window, std::uint32_t message, std::uintptr_t wparam,
                                           std::intptr_t lparam);

// DialogBoxParamA with the executable's template `template_id`, no owner
// and the parameter 0; `procedure` serves the dialog. Returns what
// EndDialog was given, or -1 when the dialog cannot be created.
std::intptr_t dialog_box(std::uint32_t template_id, window_procedure procedure);
void end_dialog(handle dialog, std::intptr_t result);

// The system's error icon in the icon control `control_id` of `dialog`.
void set_error_icon(handle dialog, int control_id);
void hide_dialog_item(handle dialog, int control_id);
void set_dialog_item_text(handle dialog, int control_id, const char* text);
bool set_foreground_window(handle window);

// Paints `text` on one line of the dialog, in the place of control
// `control_id`: the default GUI font on the button face colour, centred
// vertically, a path too wide shortened by an ellipsis in its middle.
void draw_path_text(handle dialog, int control_id, const char* text);

// One dialog at a time: a process-wide lock that the thread holding it may
// take again.
void enter_dialog_lock();
void leave_dialog_lock();

}  // namespace os
