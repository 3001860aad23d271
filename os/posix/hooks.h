// Seams of the native build's OS layer for tests. Windows-only concepts
// (message boxes, the event log) are unavailable natively; a test can have
// their calls recorded instead, and can give the process another resource
// table.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/os.h"
#include "os/pipe.h"
#include "os/service.h"

namespace os::posix {

// Resources in the generator's bundle form; null restores the built-in one.
void set_resource_bundle(const unsigned char* data, std::size_t size);

struct recorded_event {
    handle source;
    std::uint16_t type;
    std::uint32_t event_id;
    std::string text;
};
// While a sink is set, event sources register and reports land in it.
void record_events(std::vector<recorded_event>* sink);

struct recorded_box {
    handle owner;
    std::string text;
    std::string title;
    std::uint32_t flags;
};
// While a sink is set, boxes are recorded and answered with `answer`.
void record_boxes(std::vector<recorded_box>* sink, int answer);

// ---- registry.cpp, dirs.cpp ----------------------------------------------
// While a registry is set (see memory_registry.h), the registry calls use
// it; without one every call answers as for a key that cannot be opened.
class memory_registry;
void use_memory_registry(memory_registry* registry);
// Listing `directory` (as the caller names it) fails with `error` after
// `entries_before` entries, 0 meaning at its first step; an empty name ends
// the rule.
void fail_directory_listing(const std::string& directory, int entries_before, std::uint32_t error);
// While set, every listed entry's type reads as unknown (DT_UNKNOWN), as on
// file systems that leave d_type empty.
void pretend_unknown_entry_types(bool pretend);
// How often a directory's identity has been asked of the system so far.
std::size_t directories_identified();

// One file operation of os/files.h that fails with `error` (as last error)
// until the fault is set back to none; a short write writes half the bytes.
enum class file_fault { none, temporary_directory, file_size, last_write_time, write, short_write,
                        set_last_write_time, create, replace, set_aside, open_directory };
void inject_file_fault(file_fault fault, std::uint32_t error);
// While set, `observer` hears on the calling thread of set_directory_aside's
// steps: once it has opened the folder at `path`, before it tests it
// (opened); when another set-aside of that folder has its turn, before this
// one gives way to it (gave_way); once the path is found to name the folder
// still, before the rename (compared); once it has renamed it (renamed). A
// test holds a start there while another changes what the path names.
enum class set_aside_step { opened, gave_way, compared, renamed };
using set_aside_observer = void (*)(const char* path, set_aside_step step);
void observe_set_aside(set_aside_observer observer);

// ---- shell.cpp -----------------------------------------------------------
// Natively there is no shell, clipboard, dialog or debugger channel. While a
// recorder is set, the calls of os/shell.h are written to it in order, one
// text each ("name arguments"; the window calls go to the window-call sink
// below), and the dialog and the shell's open call answer with its results;
// without one the dialog fails and nothing can be opened (no association).
// The clipboard stays absent either way.
struct shell_recorder {
    std::vector<std::string> calls;
    int dialog_result = 0;
    std::intptr_t open_result = 31;
};
void record_shell(shell_recorder* recorder);

// ---- dialog.cpp, splash.cpp ----------------------------------------------
// There are no windows natively. While a sink is set, the window calls of
// os/dialog.h and os/splash.h are recorded as lines ("end_dialog 0x10 0",
// handles in hex, null as 0) instead of failing. A dialog box then runs on
// the fake window 0x10: WM_INITDIALOG, then `dialog_messages` until one
// ends it; it returns the result it was ended with, -1 when none did.
struct window_message {
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};
void record_window_calls(std::vector<std::string>* sink, std::vector<window_message> dialog_messages = {});
// Appends a line to the sink; false when none is set.
bool record_window_call(const std::string& line);
std::string handle_name(handle h);
// The top-level windows that a recorded enumeration visits, in order.
struct fake_window {
    handle window;
    std::uint32_t process_id;
    bool visible;
};
void fake_top_level_windows(std::vector<fake_window> windows);
const std::vector<fake_window>& fake_windows();

// ---- pipe.cpp: the console screen buffer -----------------------------------
// There is no console natively. While a fake one is set, the standard
// output handle is that console and the screen-buffer calls of os/pipe.h
// work on its cells (columns x rows, row by row), recording each read as
// (first row, rows); a `fail_*` switch makes that call fail.
struct fake_console {
    int columns = 0;
    int rows = 0;
    std::uint16_t attribute = 7;
    std::vector<console_cell> cells;
    std::vector<std::pair<int, int>> reads;
    bool fail_info = false;
    int fail_read = -1;  // the index of the read that fails
    bool fail_characters = false;
    bool fail_attribute = false;
};
void use_fake_console(fake_console* console);

// ---- process.cpp ---------------------------------------------------------
// While nonzero, the id that current_process_id answers.
void pretend_process_id(std::uint32_t id);

// ---- library.cpp ---------------------------------------------------------
// How many libraries free_library has unloaded so far.
int freed_libraries();

// ---- pipe.cpp: the output pipe and threads ---------------------------------
// While set, creating a pipe fails (EACCES) and starting a thread fails
// (EAGAIN).
void fail_pipe_creation(bool fail);
void fail_thread_start(bool fail);
// While set, the system's random source gives nothing (ENOSYS).
void fail_random_bytes(bool fail);
// A pipe made as another program would make it, with parameters of its own
// (create_named_pipe passes output_pipe_parameters), under Windows' rules
// for a name that exists: refused with the first-instance flag (EACCES),
// else another instance of it while the count of its first creator allows
// one (EBUSY otherwise). A FIFO that is no pipe of this process counts as
// another program's pipe. close_pipe ends an instance; the FIFO goes with
// the last instance of the process that made it, or at that process's exit.
handle create_other_pipe(const char* name, const named_pipe_parameters& parameters);
// While set, `observer` hears of every thread that start_thread starts,
// with its routine: on the starting thread before the new one exists
// (created), on the new thread before the routine runs (starting), and once
// it has returned (ended). A test holds a thread at its start, or learns
// that every thread it caused has ended.
enum class thread_event { created, starting, ended };
using thread_observer = void (*)(thread_routine routine, thread_event event);
void observe_threads(thread_observer observer);
// While held, a read of the pipe that starts waits before it reads, and
// neither a flush nor a cancel ends it: a reader that does not end.
void hold_pipe_reads(bool held);
// The number of reads that wait there.
int held_pipe_reads();

// ---- console_setup.cpp ---------------------------------------------------
// Natively there is no console, desktop or message hook. While a recorder is
// set, the calls of os/console_setup.h are written to it in order
// ("allocate_console", "reopen_standard_streams", "lock_desktop",
// "unlock_window_update", "set_console_title kqc42", "wait 50",
// "hide_window 0x61", "set_get_message_hook", "call_next_hook 0x70 0 1",
// "free_console") and answer as its fields say; without one every call
// fails as unavailable. Unlocking leaves `unlock_error` as the last error,
// so that a test sees whether a reason read later survives it. The lParam of
// a get-message hook points natively to the message id (std::uint32_t).
struct console_window {
    handle window;
    std::string text;
};
struct console_recorder {
    std::vector<std::string> calls;
    std::vector<console_window> windows;  // the top-level windows, in order
    std::uint32_t lock_error = 0;         // nonzero: locking fails with it
    std::uint32_t title_error = 0;        // nonzero: titling fails with it
    std::uint32_t enumeration_error = 0;  // left by an enumeration that ends
    std::uint32_t unlock_error = 0;
    std::intptr_t next_hook_result = 0;
};
void record_console(console_recorder* recorder);

// ---- service.cpp ---------------------------------------------------------
// There is no service manager natively. While a fake one is set, the calls
// of os/service.h work on it; without one they fail as unavailable. Calls
// are noted in order ("open_manager 0x2", "open_service NAME 0x1",
// "create NAME", "delete NAME", "close NAME" or "close manager"); a nonzero
// `*_error` makes that call fail with it. The dispatcher runs the main
// routine on a thread of its own and returns once it has returned; status
// reports are kept in order.
struct fake_service {
    std::string display_name;
    std::uint32_t desired_access = 0;
    std::uint32_t service_type = 0;
    std::uint32_t start_type = 0;
    std::uint32_t error_control = 0;
    std::string command_line;
    std::vector<std::string> dependencies;  // the NUL-separated list, read
    bool has_dependencies = false;           // false: none was passed
};
struct fake_service_manager {
    std::map<std::string, fake_service> services;
    std::vector<std::string> calls;
    int open_handles = 0;
    std::uint32_t manager_error = 0;
    std::uint32_t open_error = 0;  // for a service that exists
    std::uint32_t create_error = 0;
    std::uint32_t delete_error = 0;
    std::uint32_t dispatcher_error = 0;
    std::string dispatched_name;
    std::string handler_name;
    service_control_routine handler = nullptr;

    std::mutex mutex;  // guards the reports
    std::condition_variable reported;
    std::vector<service_status> reports;
    std::vector<bool> reports_under_lock;  // whether the status lock was held
    void (*on_report)(const service_status& status) = nullptr;  // as each is made
    handle last_status_handle = nullptr;
};
void use_fake_service_manager(fake_service_manager* manager);
// Waits until the fake holds `count` reports; false after `milliseconds`.
bool wait_for_service_reports(std::size_t count, std::uint32_t milliseconds);
// Hands a control to the registered handler, as the dispatcher would.
void send_service_control(std::uint32_t control);
// While set, `observer` is called by the signalling thread right after it
// has signalled an event: a test holds it there.
void observe_event_signals(void (*observer)(handle event));

}  // namespace os::posix
