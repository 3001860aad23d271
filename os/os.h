// The one door to the operating system. The launcher's own code includes no
// OS header; everything it needs from Win32 (or, in the native build, from
// POSIX) is a task-level call declared here or in the other os/*.h headers,
// implemented once in os/win32/ and once in os/posix/ under the same file
// names (in os/common/ where the C library serves both). Windows-only
// concepts answer on POSIX as absent or unavailable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using handle = void*;

// ---- errors.cpp ----------------------------------------------------------
std::uint32_t last_error();
void set_last_error(std::uint32_t code);
// The system's text for `code` (FormatMessageA, from the system, inserts
// ignored, user default language) into `buf`; returns its length, 0 when the
// system has no text. `buf` is always terminated when `size` > 0.
std::size_t system_error_text(std::uint32_t code, char* buf, std::size_t size);

// ---- paths.cpp -----------------------------------------------------------
// Separator of directory levels where paths meet the OS: '\\' on Windows,
// '/' natively. Texts the launcher builds use it; configuration texts are
// taken as written.
char path_separator();
// Separator between class path entries in the JVM option: ';' or ':'.
char class_path_separator();
// Directory levels written with backslashes (as in the launcher's own
// fixed sub-paths) in the OS's form: unchanged on Windows.
void to_native_separators(char* text);

// ---- process.cpp ---------------------------------------------------------
std::uint32_t current_process_id();
// Full path of the running executable; false (with the last error set) when
// it cannot be read or does not fit `size` characters.
bool executable_path(char* buf, std::size_t size);
// Current directory; false when it cannot be read or does not fit.
bool get_current_directory(char* buf, std::size_t size);
bool set_current_directory(const char* path);
// Priority classes as Win32 numbers (0x20 normal, 0x40 idle, ...).
bool set_priority_class(std::uint32_t priority_class);
std::uint32_t get_priority_class();

// ---- resources.cpp -------------------------------------------------------
// LoadStringA of the executable's own module: copies at most size-1
// characters of item `id` (converted to ANSI) into `buf`, terminates it and
// returns the number copied; 0 for an absent or empty item. A text cut to
// fit keeps whole characters, so up to three bytes of the room may stay
// unused.
int load_string(std::uint32_t id, char* buf, int size);
// How many of the `size` bytes of the UTF-8 `text` fit in `room` bytes
// without cutting a character in two (common/utf8.cpp).
int utf8_whole_prefix(const char* text, int size, int room);
// The bytes of resource (type, id) of the executable, or false when there
// is none or it cannot be loaded.
bool find_resource(std::uint32_t type, std::uint32_t id, const unsigned char** data,
                   std::size_t* size);
constexpr std::uint32_t resource_type_rcdata = 10;

// ---- ini.cpp -------------------------------------------------------------
// GetPrivateProfileStringA with an empty default; returns the length.
std::size_t read_profile_string(const char* section, const char* key, const char* path,
                                char* buf, std::size_t size);

// ---- sync.cpp ------------------------------------------------------------
// OpenMutexA(MUTEX_ALL_ACCESS, not inheritable): an existing mutex, or null.
handle open_named_mutex(const char* name);
// CreateMutexA with default security, owned by the calling thread.
handle create_named_mutex(const char* name);
void close_handle(handle h);

// ---- console.cpp ---------------------------------------------------------
// The C library's standard streams, as the console kind writes messages.
void write_stdout(const char* text);
void write_stderr(const char* text);

// ---- ui.cpp --------------------------------------------------------------
// MessageBoxA; 0 when no box can be shown.
int message_box(handle owner, const char* text, const char* title, std::uint32_t flags);
struct rect {
    long left, top, right, bottom;
};
bool window_rect(handle window, rect* r);
void screen_size(long* width, long* height);
void move_window(handle window, long x, long y, long width, long height);

// ---- eventlog.cpp --------------------------------------------------------
handle register_event_source(const char* name);
// ReportEventA with category 0, no SID, one insertion string, no raw data.
bool report_event(handle source, std::uint16_t type, std::uint32_t event_id, const char* text);

}  // namespace os
