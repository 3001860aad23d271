/*
 * Reports an error with its details: in service mode as one error event, in the windowed kind as a
 * modal dialog, and in other kinds not at all. The dialog procedure reads both texts from the
 * shared atomics, when it opens and on every paint. show_error_dialog puts the new texts in under
 * the dialog lock and, once the dialog ends, puts back the values that were there before.
 */
#include "launcher/error_dialog.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "launcher/boxes.h"
#include "launcher/config.h"
#include "launcher/format.h"
#include "launcher/messages.h"
#include "os/dialog.h"

std::atomic<const char*> error_dialog_message{nullptr};
std::atomic<const char*> error_dialog_details{nullptr};
std::atomic<os::handle> error_dialog_window{nullptr};

namespace {

constexpr std::size_t message_size = 8192;

void report_error_event(const char* message, const char* details) {
    // The 256 extra bytes leave room for the "Details" joiner and the terminator. format_into cuts
    // the text rather than overflowing.
    std::size_t size = std::strlen(message) + std::strlen(details) + 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (text == nullptr) {
        // Without room for the details the error itself still goes out.
        os::report_event(event_source.load(), event_type_error, event_id_error, message);
        return;
    }
    format_into(text, size, "%s\n\nDetails:\n%s", message, details);
    os::report_event(event_source.load(), event_type_error, event_id_error, text);
    std::free(text);
}

void show_error_dialog(const char* message, const char* details) {
    // One dialog at a time: both texts live only as long as their call,
    // and an open dialog keeps painting from them.
    os::enter_dialog_lock();
    // The exchanged values are kept so that they can be restored in reverse order once this dialog
    // has ended.
    const char* outer_message = error_dialog_message.exchange(message);
    const char* outer_details = error_dialog_details.exchange(details);
    os::handle outer_window = error_dialog_window.load();
    os::dialog_box(error_dialog_template, error_dialog_proc);
    error_dialog_window.store(outer_window);
    error_dialog_details.store(outer_details);
    error_dialog_message.store(outer_message);
    os::leave_dialog_lock();
}

void end_error_dialog(os::handle dialog) {
    os::end_dialog(dialog, 0);
    error_dialog_window.store(nullptr);
}

}  // namespace

void show_error_with_details(const char* details, const char* format, ...) {
    // A message longer than 8191 characters is cut.
    char message[message_size];
    va_list args;
    va_start(args, format);
    vformat_into(message, sizeof message, format, args);
    va_end(args);
    if (details == nullptr) details = "";

    // The console kind gets nothing here.
    if (config.service_mode)
        report_error_event(message, details);
    else if (config.launch_kind == launch_kind_windowed)
        show_error_dialog(message, details);
}

std::intptr_t error_dialog_proc(os::handle dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
    switch (message) {
    // The message control is hidden, and painting draws the current message in its place. Storing
    // the window lets the splash thread see the open dialog. Returning 1 lets Windows set the
    // default focus.
    case os::wm_initdialog: {
        os::set_error_icon(dialog, error_dialog_icon);
        os::hide_dialog_item(dialog, error_dialog_message_place);
        const char* details = error_dialog_details.load();
        os::set_dialog_item_text(dialog, error_dialog_details_field, details != nullptr ? details : "");
        center_window(dialog);
        os::set_foreground_window(dialog);
        error_dialog_window.store(dialog);
        return 1;
    }
    case os::wm_paint: {
        const char* text = error_dialog_message.load();
        os::draw_path_text(dialog, error_dialog_message_place, text != nullptr ? text : "");
        return 0;
    }
    case os::wm_command: {
        // The low 16 bits of wparam carry the control's id. Any other command returns 0, which
        // leaves it to default handling.
        int command = static_cast<int>(wparam & 0xFFFF);
        if (command != os::id_ok && command != os::id_cancel) return 0;
        end_error_dialog(dialog);
        return 1;
    }
    case os::wm_syscommand:
        if (wparam != os::sc_close) return 0;
        end_error_dialog(dialog);
        return 1;
    default:
        return 0;
    }
}
