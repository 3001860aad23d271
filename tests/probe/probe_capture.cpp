// Output capture command:
//   `capture [--kind=N] [--service=SOURCE] [--message=TEXT] [LINE...]`
//       (NT) initialises the output lock, creates the output pipe and
//       prints `pipe_name`, opens the pipe as Java's FileOutputStream does
//       (CreateFileA, GENERIC_WRITE), starts the reader, writes each LINE
//       followed by CRLF, waits until all of it is captured and prints
//       `captured_length`; then reports TEXT (default "fatal") through
//       report_fatal_with_details and prints `returned=1`,
//       `captured_after` and `pipe_closed`. The kind defaults to 1.
//   `capture --9x [--kind=N] [--message=TEXT] [ROW:TEXT...]`
//       makes a console of its own (AllocConsole) of 80 x 300 cells in
//       attribute 0x1E as standard output, writes each TEXT at column 0 of
//       ROW, sets windows_9x and reports TEXT; then reads the console back:
//       `cells`, `blank_cells` and `attribute_cells` (cells in 0x1E).
//   `capture_reads N` sets up the pipe and its reader as `capture` does,
//       writes one line, then N more lines one write each (each write ends
//       once the reader has read it), and waits until the last is captured;
//       prints `handles_before` (the process's handles after the first
//       line) and `handles_after`.
// Texts take \r, \n and \\ escapes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "launcher/output_capture.h"
#include "tests/probe/probe.h"

namespace {

constexpr WORD console_attribute = 0x1E;
constexpr SHORT console_columns = 80;
constexpr SHORT console_rows = 300;

HANDLE make_console() {
    FreeConsole();
    if (!AllocConsole()) return INVALID_HANDLE_VALUE;
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return out;
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetConsoleScreenBufferSize(out, COORD{console_columns, console_rows});
    SetConsoleTextAttribute(out, console_attribute);
    DWORD written = 0;
    FillConsoleOutputCharacterA(out, ' ', console_columns * console_rows, COORD{0, 0}, &written);
    FillConsoleOutputAttribute(out, console_attribute, console_columns * console_rows, COORD{0, 0}, &written);
    return out;
}

void print_console_cells(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info)) {
        probe_print("cells", "unreadable");
        return;
    }
    int columns = info.dwSize.X, rows = info.dwSize.Y;
    std::vector<CHAR_INFO> row(static_cast<std::size_t>(columns));
    long blank = 0, attribute = 0;
    for (int r = 0; r < rows; ++r) {
        SMALL_RECT region = {0, static_cast<SHORT>(r), static_cast<SHORT>(columns - 1), static_cast<SHORT>(r)};
        if (!ReadConsoleOutputA(out, row.data(), COORD{static_cast<SHORT>(columns), 1}, COORD{0, 0}, &region)) break;
        for (const CHAR_INFO& cell : row) {
            blank += cell.Char.AsciiChar == ' ';
            attribute += cell.Attributes == console_attribute;
        }
    }
    probe_print("cells", std::to_string(columns * rows));
    probe_print("blank_cells", std::to_string(blank));
    probe_print("attribute_cells", std::to_string(attribute));
}

int capture(int argc, char** argv) {
    bool windows_9x = false;
    std::string message = "fatal";
    std::vector<std::string> lines;
    config.launch_kind = launch_kind_windowed;
    config.stdout_mode = 2;
    config.stderr_mode = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kind=", 7) == 0)
            config.launch_kind = std::atoi(argv[i] + 7);
        else if (std::strcmp(argv[i], "--9x") == 0)
            windows_9x = true;
        else if (std::strncmp(argv[i], "--service=", 10) == 0) {
            config.service_mode = true;
            event_source = os::register_event_source(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--message=", 10) == 0)
            message = probe_unescaped(argv[i] + 10);
        else
            lines.push_back(probe_unescaped(argv[i]));
    }

    if (windows_9x) {
        HANDLE out = make_console();
        if (out == INVALID_HANDLE_VALUE) {
            probe_print("console", "none");
            return 1;
        }
        for (const std::string& line : lines) {
            std::size_t colon = line.find(':');
            SetConsoleCursorPosition(out, COORD{0, static_cast<SHORT>(std::atoi(line.substr(0, colon).c_str()))});
            DWORD written = 0;
            std::string text = line.substr(colon + 1);
            WriteConsoleA(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
        config.windows_9x = true;
        probe_print("reporting", "1");
        report_fatal_with_details("%s", message.c_str());
        probe_print("returned", "1");
        print_console_cells(out);
        return 0;
    }

    initialize_output_lock();
    if (!create_output_pipe()) {
        probe_print("pipe", "none");
        return 1;
    }
    probe_print("pipe_name", output_buffer.pipe_name);
    HANDLE client = CreateFileA(output_buffer.pipe_name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE) {
        probe_print("client", "none");
        return 1;
    }
    if (!start_pipe_reader()) {
        probe_print("reader", "none");
        return 1;
    }
    std::size_t total = 0;
    for (const std::string& line : lines) {
        std::string bytes = line + "\r\n";
        DWORD written = 0;
        WriteFile(client, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        total += written;
    }
    // A minute is for a reader that never gets there.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        os::enter_lock(&output_buffer.output_lock);
        bool all = static_cast<std::size_t>(output_buffer.captured_length) >= total;
        os::leave_lock(&output_buffer.output_lock);
        if (all) break;
        Sleep(10);
    }
    os::enter_lock(&output_buffer.output_lock);
    probe_print("captured_length", std::to_string(output_buffer.captured_length));
    os::leave_lock(&output_buffer.output_lock);
    probe_print("reporting", "1");
    report_fatal_with_details("%s", message.c_str());
    probe_print("returned", "1");
    probe_print("captured_after", std::to_string(output_buffer.captured_length));
    probe_print("pipe_closed", output_buffer.pipe_handle == os::invalid_handle() ? "1" : "0");
    return 0;
}

// Waits until the captured text ends with `tail`; false after a minute,
// which only a reader that never gets there takes.
bool captured_ends_with(const std::string& tail) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(1)) {
        os::enter_lock(&output_buffer.output_lock);
        std::string text(output_buffer.captured_text, static_cast<std::size_t>(output_buffer.captured_length));
        os::leave_lock(&output_buffer.output_lock);
        if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// The handles this process holds. Wine's GetProcessHandleCount answers 0:
// then the system's list of all handles is counted.
long own_handle_count() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
    struct handle_entry {
        ULONG owner_pid;
        BYTE object_type;
        BYTE flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    struct handle_list {
        ULONG count;
        handle_entry entries[1];
    };
    using query_fn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<query_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return -1;
    const ULONG system_handle_information = 16;
    const LONG info_length_mismatch = static_cast<LONG>(0xC0000004L);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG length = 0;
        LONG status = query(system_handle_information, buffer.data(), static_cast<ULONG>(buffer.size()), &length);
        if (status == info_length_mismatch && buffer.size() < (1u << 28)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        const auto* list = reinterpret_cast<const handle_list*>(buffer.data());
        long own = 0;
        for (ULONG i = 0; i < list->count; ++i) own += list->entries[i].owner_pid == GetCurrentProcessId();
        return own;
    }
}

int capture_reads(int argc, char** argv) {
    if (argc != 2) return 2;
    int reads = std::atoi(argv[1]);
    config.launch_kind = launch_kind_windowed;
    config.stdout_mode = 2;
    config.stderr_mode = 2;
    initialize_output_lock();
    if (!create_output_pipe()) {
        probe_print("pipe", "none");
        return 1;
    }
    HANDLE client = CreateFileA(output_buffer.pipe_name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE || !start_pipe_reader()) {
        probe_print("reader", "none");
        return 1;
    }
    auto write_line = [client](const std::string& line) {
        DWORD written = 0;
        return WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
               written == line.size();
    };
    // The reader, its thread and its first read are in place before the count.
    if (!write_line("first\r\n") || !captured_ends_with("first\r\n")) {
        probe_print("first", "not captured");
        return 1;
    }
    long before = own_handle_count();
    std::string line;
    for (int i = 1; i <= reads; ++i) {
        line = "line " + std::to_string(i) + "\r\n";
        if (!write_line(line)) {
            probe_print("written", std::to_string(i - 1));
            return 1;
        }
    }
    if (!captured_ends_with(line)) {
        probe_print("last", "not captured");
        return 1;
    }
    long after = own_handle_count();
    probe_print("handles_before", std::to_string(before));
    probe_print("handles_after", std::to_string(after));
    std::fflush(stdout);
    // The reader still waits in its read.
    ExitProcess(0);
}

probe_registration registration("capture", capture);
probe_registration reads_registration("capture_reads", capture_reads);

}  // namespace
