// The capture of the JVM's output in the windowed kind and in service mode,
// and the report of fatal errors with that output as details.
#pragma once

#include <cstdint>

#include "os/pipe.h"

constexpr std::int32_t captured_text_size = 8192;
constexpr std::int32_t pipe_reader_buffer_size = 1024;

// One record for the life of the process.
struct output_buffer_record {
    // The most recent output, always terminated at captured_length; once
    // old output was dropped it begins right after a line feed.
    char captured_text[captured_text_size] = {};
    std::int32_t captured_length = 0;
    // Guards captured_text and captured_length.
    os::lock_area output_lock = {};
    // The server end of the output pipe; invalid while there is none.
    os::handle pipe_handle = os::invalid_handle();
    char pipe_name[256] = {};
    // The thread running pipe_reader_thread; null until it is started.
    os::handle reader_handle = nullptr;
};
extern output_buffer_record output_buffer;

// Makes output_lock usable; later calls change nothing. Call it before the
// JVM exists, on one thread.
void initialize_output_lock();

// Names the pipe after the process and a random part, which no other
// program can know in advance, and creates its server end into
// pipe_handle as the first and only instance of that name; false when
// there is no random part or the pipe cannot be created (pipe_handle stays
// invalid).
bool create_output_pipe();
// For tests: called with the pipe's name right before the pipe is created,
// until set back to null; another program can take the name there.
void set_pipe_creation_seam(void (*seam)(const char* name));
// Starts pipe_reader_thread on pipe_handle and keeps the thread's handle;
// false, with the last error, when the thread cannot be started.
bool start_pipe_reader();

// Reads the pipe until a read fails or brings nothing, handing on whole
// lines (and a full buffer without a line feed) as they arrive.
os::thread_result OS_THREAD_CALL pipe_reader_thread(void* pipe);

// Appends n bytes (0 to 8191), first dropping the oldest whole lines, at
// least n bytes, when they would not fit. In service mode the bytes are
// echoed to standard error. Returns 1.
int append_output_buffer(const char* piece, std::int32_t n);

// Flushes and closes the pipe, then waits until the reader has ended.
void close_output_pipe();
// For tests: called on any thread right after it has looked at the close's
// claim (whatever it found), until set back to null.
void set_close_claim_seam(void (*seam)());

// The report of a fatal error: the message with the captured output (or
// the Windows 9x console's contents) as details, or a plain error when
// nothing is captured in this configuration or nothing was captured.
void report_fatal_with_details(const char* format, ...) __attribute__((format(printf, 1, 2)));
