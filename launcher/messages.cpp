/*
 * Formats each message into fixed-size buffers and hands it to deliver_message, which sends it to
 * the event log in service mode, otherwise to stdout or stderr for the console kind or to a
 * message box for the windowed kind. Any other launch kind drops the message. The error functions
 * return at once while messages_enabled is false. The show_info functions always deliver. The
 * reason variants turn the thread's last system error into text and append it after the formatted
 * message.
 */
#include "launcher/messages.h"

#include <cstdarg>

#include "launcher/boxes.h"
#include "launcher/config.h"
#include "launcher/format.h"

std::atomic<bool> messages_enabled{true};
std::atomic<os::handle> event_source{nullptr};

namespace {

constexpr std::size_t message_size = 8192;
constexpr std::size_t reason_message_size = 4096;
constexpr std::size_t reason_size = 4000;

// The reason for `code`, with a stand-in when the system has no text for it.
void reason_text(std::uint32_t code, char* buf, std::size_t size) {
    if (os::system_error_text(code, buf, size) == 0) format_into(buf, size, "Unknown error %u.\n", code);
}

}  // namespace

void deliver_message(bool is_error, const char* text) {
    if (config.service_mode) {
        // Service mode wins over the launch kind: the text goes only to the event log, and is lost
        // while event_source is still null.
        os::report_event(event_source.load(), is_error ? event_type_error : event_type_information,
                         is_error ? event_id_error : event_id_information, text);
        return;
    }
    if (config.launch_kind == launch_kind_console) {
        // Two bytes more than a formatted message, so that a message of up to 8191 characters
        // still gets its newline and terminator.
        char line[message_size + 2];
        format_into(line, sizeof line, "%s\n", text);
        if (is_error)
            os::write_stderr(line);
        else
            os::write_stdout(line);
    } else if (config.launch_kind == launch_kind_windowed) {
        if (is_error)
            error_box("%s", text);
        else
            info_box("%s", text);
    }
}

void show_info(const char* format, ...) {
    char text[message_size];
    va_list args;
    va_start(args, format);
    vformat_into(text, sizeof text, format, args);
    va_end(args);
    deliver_message(false, text);
}

void show_error(const char* format, ...) {
    if (!messages_enabled.load()) return;
    char text[message_size];
    va_list args;
    va_start(args, format);
    vformat_into(text, sizeof text, format, args);
    va_end(args);
    deliver_message(true, text);
}

void show_last_system_error() {
    if (!messages_enabled.load()) return;
    char text[message_size];
    reason_text(os::last_error(), text, sizeof text);
    deliver_message(true, text);
}

void show_error_with_reason(const char* format, ...) {
    if (!messages_enabled.load()) return;
    // The reason first: formatting may change the thread's last error.
    char reason[reason_size];
    reason_text(os::last_error(), reason, sizeof reason);
    char message[reason_message_size];
    va_list args;
    va_start(args, format);
    vformat_into(message, sizeof message, format, args);
    va_end(args);
    char text[message_size];
    // The sizes fit: a message of at most 4095 characters, plus the separator, plus a reason of at
    // most 3999 characters, stays under 8192, so nothing is cut.
    format_into(text, sizeof text, "%s\n\nReason: %s", message, reason);
    deliver_message(true, text);
}

void show_message_info(std::uint32_t id, const char* argument) {
    show_info("%s", message_text(id, argument).c_str());
}

void show_message_error(std::uint32_t id, const char* argument) {
    show_error("%s", message_text(id, argument).c_str());
}

void show_message_with_reason(std::uint32_t id, const char* argument) {
    // message_text may change the last error, so it is saved here and restored before
    // show_error_with_reason reads it.
    std::uint32_t code = os::last_error();
    std::string text = message_text(id, argument);
    os::set_last_error(code);
    show_error_with_reason("%s", text.c_str());
}
