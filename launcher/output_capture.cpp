#include "launcher/output_capture.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "launcher/config.h"
#include "launcher/error_dialog.h"
#include "launcher/format.h"
#include "launcher/messages.h"
#include "launcher/text.h"

output_buffer_record output_buffer;

namespace {

constexpr std::int32_t message_size = 8192;
constexpr std::int32_t held_limit = captured_text_size - 1;
constexpr int row_text_size = 256;

std::atomic<bool> output_lock_ready{false};

// How long a fatal report waits for the pipe reader to end, and how often
// the read is cancelled again meanwhile.
constexpr std::uint32_t reader_wait_limit_ms = 2000;
constexpr std::uint32_t reader_wait_slice_ms = 20;

std::atomic<void (*)()> claim_seam{nullptr};
std::atomic<void (*)(const char*)> creation_seam{nullptr};

// The random part of the pipe's name, written as twice as many hex digits.
constexpr std::size_t pipe_name_random_bytes = 16;

// Set by the first close_output_pipe of a pipe. Every look at it passes the
// tests' seam, so that a test can hold a closer right after its look.
class claim_flag {
public:
    bool load() const {
        bool value = flag_.load();
        passed();
        return value;
    }
    bool exchange(bool value) {
        bool before = flag_.exchange(value);
        passed();
        return before;
    }
    void store(bool value) { flag_.store(value); }

private:
    static void passed() {
        if (void (*seam)() = claim_seam.load()) seam();
    }
    std::atomic<bool> flag_{false};
};
claim_flag pipe_claimed;
// Set by the reader once its last read has ended, before any report.
std::atomic<bool> reader_out_of_pipe{false};

// Holds output_lock for its scope. Before the lock exists nothing else can
// run against the buffer, so there is nothing to guard.
class output_lock_guard {
public:
    output_lock_guard() : held_(output_lock_ready.load()) {
        if (held_) os::enter_lock(&output_buffer.output_lock);
    }
    ~output_lock_guard() {
        if (held_) os::leave_lock(&output_buffer.output_lock);
    }
    output_lock_guard(const output_lock_guard&) = delete;
    output_lock_guard& operator=(const output_lock_guard&) = delete;

private:
    bool held_;
};

bool captured_text_empty() {
    output_lock_guard guard;
    return output_buffer.captured_text[0] == '\0';
}

void console_snapshot(const char* message) {
    os::handle console = os::std_output_handle();
    os::console_buffer_info info{};
    if (!os::console_buffer(console, &info)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC0000042);
        return;
    }
    int columns = info.columns > 0 ? info.columns : 0;
    int rows = info.rows > 0 && columns > 0 ? info.rows : 0;
    // Past 8191 columns the chunk rule gives no row: read one at a time.
    int chunk = columns > 0 ? (32767 / columns) / 4 : 0;
    if (chunk < 1) chunk = 1;
    // Rows wider than the usual 255 characters are kept whole.
    std::size_t row_size = static_cast<std::size_t>(columns) + 1 > row_text_size
                               ? static_cast<std::size_t>(columns) + 1
                               : static_cast<std::size_t>(row_text_size);
    auto* cells = static_cast<os::console_cell*>(
        std::calloc(static_cast<std::size_t>(columns > 0 ? columns : 1) * static_cast<std::size_t>(chunk),
                    sizeof(os::console_cell)));
    char* row_text = static_cast<char*>(std::malloc(row_size));
    if (cells == nullptr || row_text == nullptr) {
        std::free(cells);
        std::free(row_text);
        show_error("%s", message);
        return;
    }

    string_builder joined;
    bool failed = false;
    for (int row = 0; row < rows && !failed; row += chunk) {
        int n = rows - row < chunk ? rows - row : chunk;
        if (!os::read_console_cells(console, cells, columns, row, n)) {
            failed = true;
            break;
        }
        for (int r = 0; r < n; ++r) {
            std::memset(row_text, 0, row_size);
            const os::console_cell* cell = cells + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
            int length = 0;
            for (int c = 0; c < columns; ++c) {
                // An empty cell reads as a blank; it must not end the row early.
                row_text[c] = cell[c].ascii == '\0' ? ' ' : cell[c].ascii;
                if (row_text[c] != ' ') length = c + 1;
            }
            row_text[length] = '\0';
            if (length == 0) continue;
            if (joined.length > 0) string_builder_append(&joined, "\r\n");
            string_builder_append(&joined, row_text);
        }
    }
    std::free(row_text);
    std::free(cells);
    if (failed) {
        string_builder_free(&joined);
        show_error_with_reason("%s", INTERNAL_ERROR_RC0000023);
        return;
    }

    if (joined.text != nullptr && joined.length > 0)
        show_error_with_details(joined.text, "%s", message);
    else
        show_error("%s", message);
    string_builder_free(&joined);

    std::uint32_t cell_count = static_cast<std::uint32_t>(columns) * static_cast<std::uint32_t>(rows);
    if (!os::fill_console_characters(console, ' ', cell_count)) {
        show_error_with_reason("%s", INTERNAL_ERROR_RC0000030);
        return;
    }
    if (!os::fill_console_attribute(console, info.attribute, cell_count))
        show_error_with_reason("%s", INTERNAL_ERROR_RC0000031);
}

}  // namespace

void set_close_claim_seam(void (*seam)()) { claim_seam.store(seam); }

void initialize_output_lock() {
    if (output_lock_ready.load()) return;
    os::initialize_lock(&output_buffer.output_lock);
    output_lock_ready.store(true);
}

void set_pipe_creation_seam(void (*seam)(const char* name)) { creation_seam.store(seam); }

bool create_output_pipe() {
    pipe_claimed.store(false);
    reader_out_of_pipe.store(false);
    output_buffer.pipe_handle = os::invalid_handle();
    output_buffer.pipe_name[0] = '\0';
    // A name that could be known in advance could be made first by another
    // program: without a random part there is no pipe.
    unsigned char random[pipe_name_random_bytes];
    if (!os::random_bytes(random, sizeof random)) return false;
    char tail[16 + 2 * pipe_name_random_bytes];  // room for any process id
    format_into(tail, sizeof tail, "%d-", static_cast<int>(os::current_process_id()));
    std::size_t at = std::strlen(tail);
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : random) {
        tail[at++] = digits[byte >> 4];
        tail[at++] = digits[byte & 0x0F];
    }
    tail[at] = '\0';
    if (std::strlen(os::pipe_name_prefix()) + std::strlen(tail) >= sizeof output_buffer.pipe_name) return false;
    format_into(output_buffer.pipe_name, sizeof output_buffer.pipe_name, "%s%s", os::pipe_name_prefix(), tail);
    if (void (*seam)(const char*) = creation_seam.load()) seam(output_buffer.pipe_name);
    output_buffer.pipe_handle = os::create_named_pipe(output_buffer.pipe_name);
    return output_buffer.pipe_handle != os::invalid_handle();
}

bool start_pipe_reader() {
    os::handle thread = os::start_thread(pipe_reader_thread, output_buffer.pipe_handle);
    if (thread == nullptr) return false;
    output_buffer.reader_handle = thread;
    return true;
}

os::thread_result OS_THREAD_CALL pipe_reader_thread(void* pipe) {
    char held[pipe_reader_buffer_size];
    std::uint32_t h = 0;
    for (;;) {
        std::uint32_t got = 0;
        // Once a close has begun no new read starts, but for bytes written
        // before it: a fast writer could otherwise keep every read busy past
        // each cancel.
        bool read = false;
        if (pipe_claimed.load() && !os::pipe_read_left_behind(pipe))
            os::set_last_error(os::cancelled_read_error());
        else
            read = os::read_pipe(pipe, held + h, pipe_reader_buffer_size - h, &got);
        if (!read) {
            std::uint32_t error = os::last_error();
            reader_out_of_pipe.store(true);
            if (captured_text_empty()) {
                os::set_last_error(error);
                show_error_with_reason("%s", INTERNAL_ERROR_RC0000050);
            }
            return 0;
        }
        if (got == 0) return 0;
        h += got;
        while (h > 0) {
            const void* feed = std::memchr(held, '\n', h);
            if (feed == nullptr) break;
            std::uint32_t line = static_cast<std::uint32_t>(static_cast<const char*>(feed) - held) + 1;
            append_output_buffer(held, static_cast<std::int32_t>(line));
            std::memmove(held, held + line, h - line);
            h -= line;
        }
        if (h == pipe_reader_buffer_size) {
            append_output_buffer(held, pipe_reader_buffer_size);
            h = 0;
        }
    }
}

int append_output_buffer(const char* piece, std::int32_t n) {
    if (piece == nullptr || n <= 0) return 1;
    // Longer than the buffer holds: only its newest bytes can stay.
    if (n > held_limit) {
        piece += n - held_limit;
        n = held_limit;
    }
    output_lock_guard guard;
    char* text = output_buffer.captured_text;
    std::int32_t& length = output_buffer.captured_length;
    if (length + n > held_limit) {
        std::int32_t p = n - 1;
        while (p < length && text[p] != '\n') ++p;
        if (p < length) {
            std::memmove(text, text + p + 1, static_cast<std::size_t>(length - p));
            length -= p + 1;
        } else {
            length = 0;
        }
    }
    std::memcpy(text + length, piece, static_cast<std::size_t>(n));
    length += n;
    text[length] = '\0';
    if (config.service_mode) os::write_stderr_bytes(piece, static_cast<std::size_t>(n));
    return 1;
}

void close_output_pipe() {
    // One caller closes; another one at the same time goes on at once and
    // reports with what was captured.
    if (pipe_claimed.exchange(true)) return;
    os::handle pipe = output_buffer.pipe_handle;
    if (pipe == os::invalid_handle()) return;
    os::handle reader = output_buffer.reader_handle;
    // The flush wakes the read under Wine; the cancel is the documented way.
    // A reader between two reads misses a cancel, so it is repeated until
    // the reader has ended.
    os::flush_pipe(pipe);
    bool can_cancel = os::cancel_pipe_read(pipe);
    bool ended = reader == nullptr;
    for (std::uint32_t waited = 0; !ended && waited < reader_wait_limit_ms; waited += reader_wait_slice_ms) {
        if (os::wait_thread_for(reader, reader_wait_slice_ms)) {
            ended = true;
        } else if (reader_out_of_pipe.load()) {
            // Out of the pipe and showing its own report, which comes first.
            os::wait_thread(reader);
            ended = true;
        } else {
            os::cancel_pipe_read(pipe);
        }
    }
    // A reader that is still running may still use the handle: it is
    // closed only when nothing else can end that reader's read.
    if (ended || !can_cancel) os::close_pipe(pipe);
    output_buffer.pipe_handle = os::invalid_handle();
}

void report_fatal_with_details(const char* format, ...) {
    char message[message_size];
    va_list args;
    va_start(args, format);
    vformat_into(message, sizeof message, format, args);
    va_end(args);

    if ((config.launch_kind == launch_kind_console && !config.service_mode) ||
        (config.stdout_mode == 0 && config.stderr_mode == 0)) {
        show_error("%s", message);
        return;
    }
    if (config.windows_9x) {
        console_snapshot(message);
        return;
    }

    close_output_pipe();
    char details[captured_text_size];
    {
        output_lock_guard guard;
        std::memcpy(details, output_buffer.captured_text, static_cast<std::size_t>(output_buffer.captured_length) + 1);
        output_buffer.captured_length = 0;
        output_buffer.captured_text[0] = '\0';
    }
    if (details[0] != '\0')
        show_error_with_details(details, "%s", message);
    else
        show_error("%s", message);
}
