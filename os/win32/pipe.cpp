#include <windows.h>
// After windows.h: RtlGenRandom (advapi32's SystemFunction036).
#include <ntsecapi.h>

#include <cstddef>
#include <cstdio>

#include "os/pipe.h"
#include "os/win32/security.h"
#include "os/win32/system_function.h"

namespace os {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(lock_area::bytes), "lock area too small");
static_assert(sizeof(console_cell) == sizeof(CHAR_INFO), "console cell is not a CHAR_INFO");
static_assert(offsetof(console_cell, attribute) == offsetof(CHAR_INFO, Attributes), "console cell layout");
static_assert(sizeof(thread_result) == sizeof(DWORD), "thread result is not a DWORD");

void initialize_lock(lock_area* lock) {
    InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes));
}

void enter_lock(lock_area* lock) { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes)); }

void leave_lock(lock_area* lock) { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock->bytes)); }

handle start_thread(thread_routine routine, void* parameter) {
    // Assigned without a cast: a routine of another convention fails here.
    LPTHREAD_START_ROUTINE start = routine;
    return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}

void wait_thread(handle thread) { WaitForSingleObject(thread, INFINITE); }

bool wait_thread_for(handle thread, std::uint32_t milliseconds) {
    return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

void close_thread(handle thread) {
    if (thread != nullptr) CloseHandle(thread);
}

const char* pipe_name_prefix() { return "\\\\.\\pipe\\"; }

static_assert(pipe_access_duplex == PIPE_ACCESS_DUPLEX, "pipe access");
static_assert(file_flag_overlapped == FILE_FLAG_OVERLAPPED, "overlapped flag");
static_assert(file_flag_first_pipe_instance == FILE_FLAG_FIRST_PIPE_INSTANCE, "first-instance flag");
static_assert(output_pipe_parameters.pipe_mode == (PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT), "pipe mode");

bool random_bytes(void* buffer, std::size_t size) {
    if (size > 0xFFFFFFFFu) return false;
    // Not on systems before XP, so found at run time; without it there is
    // no random part, and so no pipe. Typed by the header's declaration
    // (unevaluated, it imports nothing), so the convention is the system's.
    auto generate = win32::loaded_system_function<decltype(&RtlGenRandom)>("advapi32", "SystemFunction036");
    if (generate == nullptr) return false;
    return generate(buffer, static_cast<ULONG>(size)) != FALSE;
}

handle create_named_pipe(const char* name) {
    // Only this account may open the pipe: no other can take its one
    // instance before Java does. Java runs in this process.
    win32::private_descriptor owner_only(win32::private_descriptor::pipe);
    if (!owner_only.valid()) return invalid_handle();
    const named_pipe_parameters& p = output_pipe_parameters;
    return CreateNamedPipeA(name, p.open_mode, p.pipe_mode, p.max_instances, p.out_buffer_size, p.in_buffer_size,
                            p.default_timeout, owner_only.attributes());
}

bool read_pipe(handle pipe, void* buffer, std::uint32_t size, std::uint32_t* bytes_read) {
    *bytes_read = 0;
    // The pipe is opened for overlapped use, and Windows promises nothing
    // for a read of such a handle without an OVERLAPPED: read with one and
    // an event of this read's own, then wait for the result.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD got = 0;
    BOOL ok = ReadFile(pipe, buffer, size, nullptr, &overlapped);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        WaitForSingleObject(event, INFINITE);
        ok = GetOverlappedResult(pipe, &overlapped, &got, FALSE);
    }
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(event);
    if (ok && got > size) {
        // A count past the buffer cannot be true: nothing of it is trusted.
        ok = FALSE;
        error = ERROR_INVALID_DATA;
    }
    if (ok) *bytes_read = got;
    SetLastError(error);
    return ok != FALSE;
}

std::uint32_t cancelled_read_error() { return ERROR_OPERATION_ABORTED; }

bool flush_pipe(handle pipe) { return FlushFileBuffers(pipe) != FALSE; }

bool cancel_pipe_read(handle pipe) {
    // Not on systems before Vista: found at run time.
    using cancel_io_ex = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED);
    static const cancel_io_ex cancel = win32::loaded_system_function<cancel_io_ex>("kernel32.dll", "CancelIoEx");
    if (cancel == nullptr) return false;
    // ERROR_NOT_FOUND when no read is pending: nothing to do then.
    cancel(pipe, nullptr);
    return true;
}

bool pipe_read_left_behind(handle) { return false; }

void close_pipe(handle pipe) { CloseHandle(pipe); }

void write_stderr_bytes(const char* data, std::size_t n) {
    std::fwrite(data, 1, n, stderr);
    std::fflush(stderr);
}

handle std_output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool console_buffer(handle console, console_buffer_info* info) {
    CONSOLE_SCREEN_BUFFER_INFO csbi;
    if (!GetConsoleScreenBufferInfo(console, &csbi)) return false;
    info->columns = csbi.dwSize.X;
    info->rows = csbi.dwSize.Y;
    info->attribute = csbi.wAttributes;
    return true;
}

bool read_console_cells(handle console, console_cell* cells, int columns, int first_row, int rows) {
    COORD size = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
    COORD origin = {0, 0};
    SMALL_RECT region = {0, static_cast<SHORT>(first_row), static_cast<SHORT>(columns - 1),
                         static_cast<SHORT>(first_row + rows - 1)};
    return ReadConsoleOutputA(console, reinterpret_cast<CHAR_INFO*>(cells), size, origin, &region) != FALSE;
}

bool fill_console_characters(handle console, char character, std::uint32_t count) {
    DWORD written = 0;
    return FillConsoleOutputCharacterA(console, character, count, COORD{0, 0}, &written) != FALSE;
}

bool fill_console_attribute(handle console, std::uint16_t attribute, std::uint32_t count) {
    DWORD written = 0;
    return FillConsoleOutputAttribute(console, attribute, count, COORD{0, 0}, &written) != FALSE;
}

}  // namespace os
