// Small Windows conveniences beside the message boxes: a debugger trace, the
// save-file dialog, bringing a window forward, opening a document with its
// associated program, and the clipboard's text. Nothing in the launcher
// calls them; they are here for applications built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/boxes.h"
#include "os/os.h"

// Formats into an area of 8192 bytes (a longer text is cut to 8191
// characters) and hands the text to the debugger channel as it is.
void debug_trace(const char* format, ...) TESSALY_PRINTF(1, 2);

// The save-file dialog, asking before an existing file is overwritten.
// `file` holds the proposed name on entry and the chosen path after a
// choice; `file_size` is its size in characters. An empty initial directory
// counts as none. Nonzero when the user chose a file, 0 when the dialog was
// cancelled or failed.
int choose_save_file(os::handle instance, os::handle owner, const char* initial_directory, char* file,
                     std::uint32_t file_size);

// The default extension the dialog proposes for `name` (its first
// `length` characters): the text behind the first dot up to the next dot or
// the end. False, with `extension` empty, when the name has no dot. A longer
// extension than `size` - 1 characters is cut to fit.
constexpr std::size_t default_extension_size = 256;
bool default_extension(const char* name, std::size_t length, char* extension, std::size_t size);

// The part of `path` behind its last backslash (no copy); the whole path
// when it has none. Slashes and drive colons do not separate.
const char* file_name_part(const char* path);
char* file_name_part(char* path);

// Brings `front` to the top and to the foreground, then gives `focus` the
// keyboard focus.
void focus_window(os::handle front, os::handle focus);

// Opens a document, program or address with what the system associates
// with it; a failure the system names is shown in an error box.
void shell_open(const char* path);
// The text shown for a result of the system's shell call, or null when the
// result is a success (above 32) or one that shows nothing.
const char* shell_open_error_text(std::intptr_t result);

// A heap copy of the clipboard's text (free it with free), or null when the
// clipboard holds no text or cannot be read.
char* get_clipboard_text();
// Empties the clipboard and puts `text` on it; null only empties it. A text
// that cannot be put there is reported in an error box.
void set_clipboard_text(const char* text);
constexpr const char* clipboard_put_error = "Cannot put text into clipboard!";
