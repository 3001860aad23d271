// The output pipe and its reader thread, the lock around the captured
// output, and the console screen-buffer calls of the Windows 9x snapshot.
// Natively the pipe is a FIFO in the temporary directory, with the name
// rules of Windows' pipes (see os/posix/hooks.h), and the threads are POSIX
// threads; there is no console screen buffer (see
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
// CreateNamedPipeA's parameters, in Windows' values (the Win32 side checks
// them against its headers).
constexpr std::uint32_t pipe_access_duplex = 0x00000003;
constexpr std::uint32_t file_flag_overlapped = 0x40000000;
constexpr std::uint32_t file_flag_first_pipe_instance = 0x00080000;
struct named_pipe_parameters {
    std::uint32_t open_mode;
    std::uint32_t pipe_mode;  // 0: byte type, byte reads, waiting
    std::uint32_t max_instances;
    std::uint32_t out_buffer_size;
    std::uint32_t in_buffer_size;
    std::uint32_t default_timeout;
};
// The output pipe is the first and only instance of its name: a pipe that
// another program made under that name is never joined, and no program can
// add an instance to ours, where Java's stream might connect instead.
constexpr named_pipe_parameters output_pipe_parameters = {
    pipe_access_duplex | file_flag_overlapped | file_flag_first_pipe_instance, 0, 1, 0, 0, 0};

// What the pipe's name begins with; the process id and a random part
// follow.
const char* pipe_name_prefix();
// Fills `size` bytes from the system's random source (RtlGenRandom of
// advapi32, which the executables load anyway). False when it has none.
bool random_bytes(void* buffer, std::size_t size);
// CreateNamedPipeA(name, output_pipe_parameters), with a DACL that lets in
// the process token's user only (natively a FIFO of mode 0600).
// invalid_handle() on failure, also when any pipe of that name exists or
// the DACL cannot be built.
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
