#include <windows.h>

#include <cstddef>
#include <cstdio>

#include "os/pipe.h"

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

handle create_named_pipe(const char* name) {
    return CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0,
                            nullptr);
}

bool read_pipe(handle pipe, void* buffer, std::uint32_t size, std::uint32_t* bytes_read) {
    DWORD got = 0;
    BOOL ok = ReadFile(pipe, buffer, size, &got, nullptr);
    *bytes_read = got;
    return ok != FALSE;
}

bool flush_pipe(handle pipe) { return FlushFileBuffers(pipe) != FALSE; }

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
