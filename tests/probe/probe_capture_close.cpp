// The close of the output pipe while other threads run, under Wine with a
// real pipe:
//   `capture_close woken ROUNDS`: the reader is woken wherever the close
//       finds it (in its read, or handing on a line written just before);
//       prints `rounds_done`, `reader_ended` (rounds in which it ended) and
//       `pipe_closes` (CloseHandle calls on the pipe's handle).
//   `capture_close writer ROUNDS`: as `woken`, with a thread that writes
//       lines to the pipe without pause during the close; also prints
//       `writer_ended` and `whole_lines` (rounds whose captured text is whole
//       lines).
//   `capture_close twice ROUNDS`: two threads report a fatal error at once
//       (service mode, event source "TessalyCapture"); also prints
//       `reports` (reports that returned).
//   `capture_close stuck`: the reader thread never ends; the windowed kind
//       reports "fatal" with the captured "held" line; prints `returned=1`,
//       `pipe_released` and `reader_ended`.
// CloseHandle is counted through the probe's own import table: a handle
// closed twice shows as a count of 2.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/messages.h"
#include "launcher/output_capture.h"
#include "tests/probe/probe.h"

namespace {

using close_handle_fn = BOOL(WINAPI*)(HANDLE);
close_handle_fn real_close_handle = nullptr;
std::atomic<HANDLE> tracked{nullptr};
std::atomic<int> tracked_closes{0};

BOOL WINAPI counting_close_handle(HANDLE h) {
    if (h != nullptr && h == tracked.load()) ++tracked_closes;
    return real_close_handle(h);
}

// Points the executable's import of kernel32's CloseHandle at the counter.
bool track_close_handle() {
    auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CloseHandle"));
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); thunk->u1.Function != 0;
             ++thunk) {
            if (reinterpret_cast<void*>(thunk->u1.Function) != target) continue;
            DWORD old = 0;
            if (!VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old)) return false;
            real_close_handle = reinterpret_cast<close_handle_fn>(target);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&counting_close_handle);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

std::string captured_copy() {
    os::enter_lock(&output_buffer.output_lock);
    std::string text(output_buffer.captured_text, static_cast<std::size_t>(output_buffer.captured_length));
    os::leave_lock(&output_buffer.output_lock);
    return text;
}

void hold_text(const char* text) {
    os::enter_lock(&output_buffer.output_lock);
    output_buffer.captured_length = 0;
    output_buffer.captured_text[0] = '\0';
    os::leave_lock(&output_buffer.output_lock);
    append_output_buffer(text, static_cast<std::int32_t>(std::strlen(text)));
}

// A new pipe with a client on it as Java's FileOutputStream opens it, and
// its reader.
HANDLE open_pipe() {
    if (!create_output_pipe()) return INVALID_HANDLE_VALUE;
    tracked.store(output_buffer.pipe_handle);
    tracked_closes.store(0);
    HANDLE client = CreateFileA(output_buffer.pipe_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (client == INVALID_HANDLE_VALUE || !start_pipe_reader()) return INVALID_HANDLE_VALUE;
    return client;
}

bool write_line(HANDLE client, const std::string& line) {
    DWORD written = 0;
    return WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

struct writer_state {
    HANDLE client;
    std::atomic<int> lines{0};
};

DWORD WINAPI fast_writer(void* parameter) {
    auto* w = static_cast<writer_state*>(parameter);
    // Ends when the pipe is closed under it.
    while (write_line(w->client, "printer 0 line " + std::to_string(w->lines.load()) + "\r\n")) ++w->lines;
    return 0;
}

bool whole_lines(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        if (line != "held" && line.rfind("printer 0 line ", 0) != 0) return false;
        start = end + 1;
    }
    return true;
}

DWORD WINAPI second_report(void*) {
    report_fatal_with_details("%s", "JVM has aborted due to an internal error.");
    return 0;
}

DWORD WINAPI never_ends(void*) {
    Sleep(INFINITE);
    return 0;
}

int rounds(const std::string& mode, int count) {
    int done = 0, ended = 0, single_closes = 0, writer_ended = 0, whole = 0, reports = 0;
    for (int round = 0; round < count; ++round) {
        hold_text("held\n");
        HANDLE client = open_pipe();
        if (client == INVALID_HANDLE_VALUE) {
            probe_print("pipe", "none");
            return 1;
        }
        HANDLE reader = output_buffer.reader_handle;
        writer_state writer{client};
        HANDLE writer_thread = nullptr;
        if (mode == "woken") {
            if (round % 2 == 1) write_line(client, "printer 0 line " + std::to_string(round) + "\r\n");
            close_output_pipe();
        } else if (mode == "writer") {
            writer_thread = CreateThread(nullptr, 0, fast_writer, &writer, 0, nullptr);
            while (writer.lines.load() < 20) Sleep(1);
            close_output_pipe();
            whole += whole_lines(captured_copy());
        } else {
            // Both reports wait until the line is held.
            write_line(client, "printer 0 line " + std::to_string(round) + "\r\n");
            HANDLE other = CreateThread(nullptr, 0, second_report, nullptr, 0, nullptr);
            report_fatal_with_details("Error invoking method: %s", "main(java/lang/String[])");
            if (WaitForSingleObject(other, 60000) == WAIT_OBJECT_0) reports += 2;
            CloseHandle(other);
        }
        ended += WaitForSingleObject(reader, 60000) == WAIT_OBJECT_0;
        if (writer_thread != nullptr) {
            writer_ended += WaitForSingleObject(writer_thread, 60000) == WAIT_OBJECT_0;
            CloseHandle(writer_thread);
        }
        single_closes += tracked_closes.load() == 1 && output_buffer.pipe_handle == os::invalid_handle();
        tracked.store(nullptr);
        CloseHandle(client);
        CloseHandle(reader);
        output_buffer.reader_handle = nullptr;
        ++done;
    }
    probe_print("rounds_done", std::to_string(done));
    probe_print("reader_ended", std::to_string(ended));
    probe_print("pipe_closes", std::to_string(single_closes));
    if (mode == "writer") {
        probe_print("writer_ended", std::to_string(writer_ended));
        probe_print("whole_lines", std::to_string(whole));
    }
    if (mode == "twice") probe_print("reports", std::to_string(reports));
    return 0;
}

int capture_close(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    initialize_output_lock();
    if (!track_close_handle()) {
        probe_print("tracking", "none");
        return 1;
    }
    config.stdout_mode = 2;
    config.stderr_mode = 2;
    if (mode == "stuck") {
        config.launch_kind = launch_kind_windowed;
        hold_text("held\r\n");
        if (!create_output_pipe()) return 1;
        tracked.store(output_buffer.pipe_handle);
        // The reader is a thread that never ends.
        output_buffer.reader_handle = CreateThread(nullptr, 0, never_ends, nullptr, 0, nullptr);
        report_fatal_with_details("%s", "fatal");
        probe_print("returned", "1");
        probe_print("pipe_released", output_buffer.pipe_handle == os::invalid_handle() ? "1" : "0");
        probe_print("reader_ended", WaitForSingleObject(output_buffer.reader_handle, 0) == WAIT_OBJECT_0 ? "1" : "0");
        return 0;
    }
    if (mode == "twice") {
        config.service_mode = true;
        event_source = os::register_event_source("TessalyCapture");
    } else {
        config.launch_kind = launch_kind_windowed;
    }
    return rounds(mode, argc > 2 ? std::atoi(argv[2]) : 1);
}

probe_registration registration("capture_close", capture_close);

}  // namespace
