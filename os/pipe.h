// The output pipe and its reader thread, the lock around the captured
// output, and the console screen-buffer calls of the Windows 9x snapshot.
// Natively the pipe is a FIFO in the temporary directory and the threads
// are POSIX threads; there is no console screen buffer (see
// os/posix/hooks.h for the fake one of the tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

#if defined(_WIN32) && defined(__i386__)
#define OS_THREAD_CALL __attribute__((stdcall))
#else
#define OS_THREAD_CALL
#endif

namespace os {

// INVALID_HANDLE_VALUE: what a failed pipe creation answers.
inline handle invalid_handle() { return reinterpret_cast<handle>(static_cast<std::intptr_t>(-1)); }

// ---- a process-wide lock (CRITICAL_SECTION) in caller-owned storage -----
struct lock_area {
    alignas(16) unsigned char bytes[64];
};
void initialize_lock(lock_area* lock);
void enter_lock(lock_area* lock);
void leave_lock(lock_area* lock);

// ---- threads -------------------------------------------------------------
// A thread routine as CreateThread calls it (DWORD WINAPI (LPVOID)).
#ifdef _WIN32
using thread_result = unsigned long;
#else
using thread_result = std::uint32_t;
#endif
using thread_routine = thread_result(OS_THREAD_CALL*)(void* parameter);
// CreateThread: no security attributes, default stack, no flags. Null on
// failure, with the last error set.
handle start_thread(thread_routine routine, void* parameter);
// WaitForSingleObject(INFINITE) on a thread; the handle stays open.
void wait_thread(handle thread);
// The same for at most `milliseconds`; true when the thread has ended.
bool wait_thread_for(handle thread, std::uint32_t milliseconds);
// CloseHandle of a thread handle (the tests' own clean-up).
void close_thread(handle thread);

// ---- the output pipe -----------------------------------------------------
// What the pipe's name begins with; the process id in decimal follows.
const char* pipe_name_prefix();
// CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, byte
// mode and waiting, 255 instances, buffer sizes 0 and 0, time-out 0, no
// security attributes). invalid_handle() on failure.
handle create_named_pipe(const char* name);
// ReadFile with an OVERLAPPED and an event of its own, waiting for the
// result: blocks until bytes arrive. False with the last error set when the
// read fails (the pipe closed, the other end gone, the read cancelled) or
// reports more bytes than `size`.
bool read_pipe(handle pipe, void* buffer, std::uint32_t size, std::uint32_t* bytes_read);
// The last error of a cancelled read (ERROR_OPERATION_ABORTED).
std::uint32_t cancelled_read_error();
// FlushFileBuffers. Under Wine it also wakes a waiting read; Windows does
// not promise that.
bool flush_pipe(handle pipe);
// CancelIoEx of the reads pending on the pipe, from any thread; a read that
// starts afterwards is not touched. False, having done nothing, where the
// system lacks CancelIoEx.
bool cancel_pipe_read(handle pipe);
// Whether bytes written before a close began still wait to be read. On
// Windows never: a write to this pipe returns only once it was read.
bool pipe_read_left_behind(handle pipe);
void close_pipe(handle pipe);

// n bytes to the C library's standard error, as they are.
void write_stderr_bytes(const char* data, std::size_t n);

// ---- console screen buffer -------------------------------------------------
// CHAR_INFO: the ANSI character (in the low byte of the character field)
// and the attribute.
struct console_cell {
    char ascii;
    char high;
    std::uint16_t attribute;
};
struct console_buffer_info {
    int columns;
    int rows;
    std::uint16_t attribute;
};
// GetStdHandle(STD_OUTPUT_HANDLE).
handle std_output_handle();
// GetConsoleScreenBufferInfo: the buffer's size and current attribute.
bool console_buffer(handle console, console_buffer_info* info);
// ReadConsoleOutputA of rows [first_row, first_row + rows) into `cells`
// (columns x rows, origin 0,0).
bool read_console_cells(handle console, console_cell* cells, int columns, int first_row, int rows);
// FillConsoleOutputCharacterA / FillConsoleOutputAttribute of `count`
// cells from (0, 0).
bool fill_console_characters(handle console, char character, std::uint32_t count);
bool fill_console_attribute(handle console, std::uint16_t attribute, std::uint32_t count);

}  // namespace os
