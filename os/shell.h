// The shell, the clipboard, the common save dialog, the debugger channel and
// window activation. Natively none of them exists: the clipboard is absent,
// nothing can be opened, the dialog fails and traces go nowhere.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace os {

// OutputDebugStringA.
void debug_output(const char* text);

// What the save-file dialog is given; the OS side fills the system's record
// from it (no filter, no title, no hook, explorer style, overwrite prompt).
struct save_file_request {
    handle instance;
    handle owner;                   // may be null
    const char* initial_directory;  // null for the dialog's own choice
    char* file;                     // proposed name in, chosen path out
    std::uint32_t file_size;        // characters
    const char* default_extension;  // null for none
};
// GetSaveFileNameA: nonzero after a choice, 0 when cancelled or failed.
int save_file_dialog(const save_file_request& request);

// With set_foreground_window of os/dialog.h, the steps of bringing a window
// forward.
void bring_window_to_top(handle window);
void set_focus(handle window);

// ShellExecuteA(no owner, "open", path, no parameters, "", SW_SHOWNORMAL):
// its result, above 32 on success.
std::intptr_t shell_execute_open(const char* path);

// The clipboard's CF_TEXT as a zero-filled calloc block (the caller frees
// it), always terminated; null when the clipboard holds no text (checked
// before it is opened), cannot be opened or yields no data.
char* clipboard_text();
// Opens and empties the clipboard and, with a text, hands it a movable,
// shareable copy as CF_TEXT. False when a text was given but could not be
// put there (the clipboard could not be opened, the block not allocated or
// not taken); the clipboard then holds no text from this call. Without a
// text, false when the clipboard could not be opened.
bool replace_clipboard_text(const char* text);

}  // namespace os
