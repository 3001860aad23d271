/*
 * Small helpers for the launcher's windows and shell: a formatted debugger trace, the save dialog
 * with a default extension taken from the proposed name, path and window helpers, the shell's open
 * call with an error box for the listed failures, and clipboard access. Each wraps an os call and
 * adds only the checks and messages shown here.
 */
#include "launcher/shell_helpers.h"

#include <cstdarg>
#include <cstring>

#include "launcher/format.h"
#include "os/dialog.h"
#include "os/shell.h"

namespace {

constexpr std::size_t trace_text_size = 8192;

struct shell_error {
    std::intptr_t result;
    const char* text;
};

// The failures of the shell's open call that are worth telling the user;
// the others (1, 4, 6, 7, 9, 10, 12 to 25) pass silently.
constexpr shell_error shell_errors[] = {
    {0, "The operating system is out of memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied access to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred."},
    {27, "The filename association is incomplete or invalid."},
    {28, "The DDE transaction could not be completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
    {31, "There is no application associated with the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

}  // namespace

void debug_trace(const char* format, ...) {
    char text[trace_text_size];
    va_list args;
    va_start(args, format);
    // The text is formatted into a fixed area of trace_text_size bytes before it goes to the
    // debugger output.
    vformat_into(text, sizeof text, format, args);
    va_end(args);
    os::debug_output(text);
}

bool default_extension(const char* name, std::size_t length, char* extension, std::size_t size) {
    if (size > 0) extension[0] = '\0';
    const char* end = name + length;
    // Only length bytes are searched, so the name need not be terminated.
    const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
    if (dot == nullptr) return false;
    const char* start = dot + 1;
    const char* next = static_cast<const char*>(std::memchr(start, '.', static_cast<std::size_t>(end - start)));
    // The extension runs from the first dot to the next dot or the end: "report.txt.bak" gives
    // "txt", and "a." gives an empty extension while still returning true.
    std::size_t count = static_cast<std::size_t>((next != nullptr ? next : end) - start);
    // With no room nothing is written, yet the result still tells that a dot was found.
    if (size == 0) return true;
    // Longer extensions are cut to size - 1 characters so the terminator fits.
    if (count > size - 1) count = size - 1;
    std::memcpy(extension, start, count);
    extension[count] = '\0';
    return true;
}

int choose_save_file(os::handle instance, os::handle owner, const char* initial_directory, char* file,
                     std::uint32_t file_size) {
    char extension[default_extension_size];
    bool has_extension = false;
    if (file != nullptr && file_size > 0) {
        const char* nul = static_cast<const char*>(std::memchr(file, '\0', file_size));
        // Without a terminator inside file_size, the length is the whole buffer.
        std::size_t length = nul != nullptr ? static_cast<std::size_t>(nul - file) : file_size;
        // The dialog reads the proposed name as a terminated text: one that
        // fills the whole buffer is cut to fit it.
        if (length == file_size) file[--length] = '\0';
        has_extension = default_extension(file, length, extension, sizeof extension);
    }
    os::save_file_request request{};
    request.instance = instance;
    request.owner = owner;
    // An empty initial directory is passed as null, the same as none.
    request.initial_directory =
        initial_directory != nullptr && initial_directory[0] != '\0' ? initial_directory : nullptr;
    request.file = file;
    request.file_size = file_size;
    request.default_extension = has_extension ? extension : nullptr;
    return os::save_file_dialog(request);
}

const char* file_name_part(const char* path) {
    const char* end = path + std::strlen(path);
    // Walks back from the end to the last backslash: "C:\dir\app.exe" gives "app.exe", and a path
    // without a backslash is returned whole; forward slashes do not count.
    for (const char* p = end; p != path; --p)
        if (p[-1] == '\\') return p;
    return path;
}

char* file_name_part(char* path) { return const_cast<char*>(file_name_part(static_cast<const char*>(path))); }

void focus_window(os::handle front, os::handle focus) {
    os::bring_window_to_top(front);
    os::set_foreground_window(front);
    os::set_focus(focus);
}

const char* shell_open_error_text(std::intptr_t result) {
    // A linear search of the table; any code not listed gives null.
    for (const shell_error& error : shell_errors)
        if (error.result == result) return error.text;
    return nullptr;
}

void shell_open(const char* path) {
    const char* text = shell_open_error_text(os::shell_execute_open(path));
    // Results not in the table show nothing.
    if (text != nullptr) error_box("%s", text);
}

char* get_clipboard_text() { return os::clipboard_text(); }

void set_clipboard_text(const char* text) {
    // The box comes after the clipboard is closed again, so that other
    // programs can use it while the user reads the message.
    if (!os::replace_clipboard_text(text) && text != nullptr) error_box("%s", clipboard_put_error);
}
