/*
 * Tests the capture of the launched application's output. create_output_pipe makes a FIFO named
 * from a prefix, the process id and 32 random hex digits. start_pipe_reader runs a thread that
 * passes each complete line, or each full read buffer, to append_output_buffer, which keeps at
 * most 8191 bytes under output_lock by dropping the oldest text. report_fatal_with_details closes
 * the pipe, wakes the reader and shows the message with the held text as details: in a box, a
 * details dialog or a service event, chosen by launch kind, service mode and the stdout and stderr
 * modes. With windows_9x set, the details come from a snapshot of the console screen instead.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/output_capture.h"
#include "os/dialog.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

namespace {

using os::posix::recorded_box;
using os::posix::recorded_event;

// Reads under output_lock because the reader thread may be appending at the same moment. The copy
// uses captured_length, so zero bytes inside the text survive.
std::string captured() {
    os::enter_lock(&output_buffer.output_lock);
    std::string text(output_buffer.captured_text, static_cast<std::size_t>(output_buffer.captured_length));
    os::leave_lock(&output_buffer.output_lock);
    return text;
}

// Writes the buffer directly, bypassing the drop rule, to set up a starting state. The terminating
// zero matches what AppendRule expects after every append.
void hold(const std::string& text) {
    std::memcpy(output_buffer.captured_text, text.data(), text.size());
    output_buffer.captured_length = static_cast<std::int32_t>(text.size());
    output_buffer.captured_text[text.size()] = '\0';
}

void append(const std::string& piece) {
    append_output_buffer(piece.data(), static_cast<std::int32_t>(piece.size()));
}

// Waits for what the reader thread does; the limit is for a reader that
// never gets there, not for a slow machine.
bool wait_until(const std::function<bool()>& done) {
    // The loop polls every 2 ms and gives up only after 60 s, so a false result means the awaited
    // state never came.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Used as the timeout when waiting for the reader thread to end; see end_round.
constexpr std::uint32_t reader_end_limit_ms = 60000;

// The prefix, the process id, '-' and 32 hex digits of the random part.
bool is_pipe_name_of(const std::string& name, unsigned long id) {
    // For process 4242 the name must start with the prefix followed by "4242-", and the rest must
    // be exactly 32 lowercase hex digits.
    const std::string head = os::pipe_name_prefix() + std::to_string(id) + "-";
    return name.compare(0, head.size(), head) == 0 &&
           std::regex_match(name.substr(head.size()), std::regex("[0-9a-f]{32}"));
}

class OutputCaptureTest : public ::testing::Test {
protected:
    // Resets the shared state, then sets up the lock before hold, because captured() takes that
    // lock. Each recorded box answers with os::id_ok.
    void SetUp() override {
        reset_launcher_state();
        initialize_output_lock();
        hold("");
        os::posix::record_boxes(&boxes, os::id_ok);
        os::posix::record_events(&events);
    }
    void TearDown() override {
        // Closes the writer before the pipe so the reader's read can see the end of input and the
        // reader thread can finish.
        if (writer >= 0) close(writer);
        close_output_pipe();
        // Releases and clears the reader handle so the next test does not wait on a thread from
        // this one.
        os::close_thread(output_buffer.reader_handle);
        output_buffer.reader_handle = nullptr;
        hold("");
        os::posix::record_boxes(nullptr, 0);
        os::posix::record_events(nullptr);
        os::posix::record_window_calls(nullptr);
        os::posix::use_fake_console(nullptr);
        reset_launcher_state();
    }
    // The pipe with a writer on it, as Java's stream opens it, and its reader.
    void open_pipe() {
        ASSERT_TRUE(create_output_pipe());
        EXPECT_TRUE(is_pipe_name_of(output_buffer.pipe_name, getpid())) << output_buffer.pipe_name;
        // The writer opens the FIFO by its name, the way the application side reaches it, and it
        // is open before the reader starts.
        writer = open(output_buffer.pipe_name, O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_TRUE(start_pipe_reader());
    }
    void send(const std::string& bytes) {
        // A short or failed write fails the test at once rather than leaving the reader waiting
        // for bytes that never come.
        ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void service_mode() {
        config.service_mode = true;
        // With an event source registered, service-mode reports become recorded events; without
        // one they are lost.
        event_source = os::register_event_source("TessalyTest");
    }
    std::vector<std::string> box_texts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes) texts.push_back(b.text);
        return texts;
    }
    int writer = -1;
    std::vector<recorded_box> boxes;
    std::vector<recorded_event> events;
};

// For i = 42 this gives "00042", 94 dots and a line feed: always 100 bytes, so whole lines show up
// as sizes divisible by 100.
std::string numbered_line(int i) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d", i);
    return head + std::string(94, '.') + "\n";  // 100 bytes
}

// 200 lines of 100 bytes go into 8191 bytes. The first 81 fit (8100 bytes); each later line needs
// 9 bytes more than fit, so the oldest whole line goes, and the size stays at 8100.
TEST_F(OutputCaptureTest, FullBufferDropsTheOldestWholeLines) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        lines.push_back(numbered_line(i));
        std::int32_t before = output_buffer.captured_length;
        append(lines.back());
        std::string text = captured();
        ASSERT_LE(text.size(), 8191u);
        ASSERT_EQ(text.size() % 100, 0u) << "not whole lines at " << i;
        // Once the new line cannot fit, the held text must not grow, so at least as much was
        // dropped as was added.
        if (before + 100 > 8191) {
            ASSERT_LE(static_cast<std::int32_t>(text.size()), before) << "dropped less than the line";
        }
        // The held text is the newest lines, from a line's start.
        std::string expected;
        for (std::size_t k = lines.size() - text.size() / 100; k < lines.size(); ++k) expected += lines[k];
        ASSERT_EQ(text, expected) << "at line " << i;
    }
    EXPECT_EQ(output_buffer.captured_length, 8100);
}

// The cases define the rule. When held plus the new piece of n bytes exceed 8191, the search for a
// line feed starts at index n - 1 of the held text; everything up to and including the first one
// found is dropped. If there is none, all held text goes. A piece longer than 8191 keeps only its
// newest 8191 bytes.
TEST_F(OutputCaptureTest, AppendRule) {
    struct {
        const char* name;
        std::string held;
        std::string piece;
        std::string expected;
    } cases[] = {
        {"fits exactly", std::string(8191 - 5, 'a'), "tail\n", std::string(8186, 'a') + "tail\n"},
        {"8000 without a line feed and 500 more", std::string(8000, 'a'), std::string(500, 'b'),
         std::string(500, 'b')},
        // 309 bytes too many, but the search starts at 499: the first line feed
        // there ends the dropped part.
        {"8000 with lines and 500 more",
         std::string(400, 'a') + "\n" + std::string(199, 'b') + "\n" + std::string(7399, 'c'), std::string(500, 'd'),
         std::string(7399, 'c') + std::string(500, 'd')},
        {"line feed right at n - 1", std::string(2, 'a') + "\n" + std::string(8188, 'b'), "xyz",
         std::string(8188, 'b') + "xyz"},
        {"line feed only before n - 1", std::string(1, 'a') + "\n" + std::string(8189, 'b'), "xyz", "xyz"},
        {"one byte over", std::string(4000, 'a') + "\n" + std::string(4190, 'b'), "z",
         std::string(4190, 'b') + "z"},
        {"a full piece into an empty buffer", "", std::string(8191, 'p'), std::string(8191, 'p')},
        {"a full piece drops everything", "abc\n", std::string(8191, 'p'), std::string(8191, 'p')},
        {"too long: the newest bytes stay", "abc\n", "x" + std::string(8191, 'q'), std::string(8191, 'q')},
        {"empty piece", "abc\n", "", "abc\n"},
        {"the zero byte is kept", "a\n", std::string("b\0c\n", 4), std::string("a\nb\0c\n", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hold(c.held);
        // Every case returns 1, whether the piece fitted, forced a drop, or was empty.
        EXPECT_EQ(append_output_buffer(c.piece.data(), static_cast<std::int32_t>(c.piece.size())), 1);
        EXPECT_EQ(captured(), c.expected);
        // A terminating zero must follow the held text after every append, including the one that
        // keeps a zero byte inside the text.
        EXPECT_EQ(output_buffer.captured_text[output_buffer.captured_length], '\0');
    }
}

// In service mode each piece is echoed to stderr byte for byte, with no format handling: "100% %s
// %n\r\n" (12 bytes) plus "raw\0byte" (8 bytes) give exactly 20 bytes.
TEST_F(OutputCaptureTest, ServiceModeEchoesEachPieceUnchanged) {
    config.service_mode = true;
    testing::internal::CaptureStderr();
    append("100% %s %n\r\n");
    append(std::string("raw\0byte", 8));
    std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, std::string("100% %s %n\r\nraw\0byte", 20));

    // Outside service mode the same append writes nothing to stderr.
    config.service_mode = false;
    testing::internal::CaptureStderr();
    append("quiet\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(OutputCaptureTest, PipeNameIsTheProcessIdAndARandomPartThatDiffersEachTime) {
    // A fixed process id makes the expected prefix known. Both pipes share it, so only the random
    // part can make the two names differ.
    os::posix::pretend_process_id(4242);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(create_output_pipe());
        names.push_back(output_buffer.pipe_name);
        EXPECT_TRUE(is_pipe_name_of(names.back(), 4242)) << names.back();
        // The FIFO exists while the pipe is open, and close_output_pipe removes it from the file
        // system.
        EXPECT_EQ(access(names.back().c_str(), F_OK), 0) << names.back();
        close_output_pipe();
        EXPECT_NE(access(names.back().c_str(), F_OK), 0) << "left behind: " << names.back();
    }
    os::posix::pretend_process_id(0);
    EXPECT_NE(names[0], names[1]);

    // No random part: no name that could be guessed, and no pipe.
    os::posix::fail_random_bytes(true);
    // When the random bytes cannot be had, creation fails and leaves no handle and an empty name
    // behind.
    EXPECT_FALSE(create_output_pipe());
    os::posix::fail_random_bytes(false);
    EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
    EXPECT_STREQ(output_buffer.pipe_name, "");
}

TEST_F(OutputCaptureTest, LeftoversOfAnEarlierProcessOfThisIdDoNotStopTheCapture) {
    // A process killed while it captured, or whose close gave up, leaves its
    // FIFO: under the name of before (the process id alone), or under the
    // name of now, which this process never makes again.
    const std::string old_name = os::pipe_name_prefix() + std::to_string(getpid());
    // The FIFO under the process id alone may already exist (EEXIST); only a FIFO this test made
    // is removed afterwards.
    const bool made = mkfifo(old_name.c_str(), 0600) == 0;
    ASSERT_TRUE(made || errno == EEXIST) << old_name;
    struct removal {
        const std::string& name;
        bool made;
        ~removal() {
            if (made) unlink(name.c_str());
        }
    } remove_old{old_name, made};
    // This pipe stands for the leftover under the current naming scheme.
    ASSERT_TRUE(create_output_pipe());
    const std::string left_name = output_buffer.pipe_name;
    os::handle left = output_buffer.pipe_handle;
    // Detaching the handle makes the next create and close treat the leftover as not the current
    // pipe, so it stays until the test closes it.
    output_buffer.pipe_handle = os::invalid_handle();

    open_pipe();
    // Capture works under a fresh name even with both leftovers in place.
    EXPECT_NE(std::string(output_buffer.pipe_name), left_name);
    send("line\n");
    EXPECT_TRUE(wait_until([] { return captured() == "line\n"; })) << captured();
    os::close_pipe(left);
}

TEST_F(OutputCaptureTest, ReaderHandsOnEachCompleteLineAsItsOwnPiece) {
    // 8187 bytes without a line feed: "one\n" still fits; "two\n" then drops
    // up to the line feed that "one\n" brought. Had both lines come as one
    // piece, everything held would have gone and "one\n" stayed.
    hold(std::string(8187, 'a'));
    open_pipe();
    send("one\ntwo\nthr");
    ASSERT_TRUE(wait_until([] { return captured() == "two\n"; })) << captured().substr(0, 40);
    // "thr" was kept by the reader until its line feed arrived, so the line is appended only when
    // complete.
    send("ee\n");
    ASSERT_TRUE(wait_until([] { return captured() == "two\nthree\n"; })) << captured();

    // The start of a line whose line feed never comes is not captured.
    send("unfinished");
    close(writer);
    writer = -1;
    // Closing the writer ends the reader; the unfinished line it still held is discarded, not
    // appended.
    os::wait_thread(output_buffer.reader_handle);
    EXPECT_EQ(captured(), "two\nthree\n");
    EXPECT_TRUE(boxes.empty()) << "a report although output was captured";
}

TEST_F(OutputCaptureTest, ReaderHandsOnAFullBufferWithoutALineFeed) {
    open_pipe();
    std::string block(1024, 'x');
    send(block);
    // 1024 bytes with no line feed are passed on as one piece once the reader's buffer is full,
    // unlike the short "thr" above.
    ASSERT_TRUE(wait_until([&] { return captured() == block; }));
    send("tail\n");
    ASSERT_TRUE(wait_until([&] { return captured() == block + "tail\n"; }));
    // A full buffer is one piece: 7168 bytes behind it and a line feed at
    // 1023 drop exactly 1024 bytes.
    hold(std::string(1023, 'a') + "\n" + std::string(6144, 'b'));
    send(std::string(1024, 'y'));
    ASSERT_TRUE(wait_until([] { return captured() == std::string(6144, 'b') + std::string(1024, 'y'); }));
}

// In the windowed kind, a read that ends while nothing has been captured is reported as RC0000050
// in a box.
TEST_F(OutputCaptureTest, ReaderReportsAFailedReadOnlyWhileNothingWasCaptured) {
    config.launch_kind = launch_kind_windowed;
    open_pipe();
    close(writer);  // the application closed its streams before writing
    writer = -1;
    os::wait_thread(output_buffer.reader_handle);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Internal error RC0000050\n\nReason: ", 0), 0u) << boxes[0].text;
}

TEST_F(OutputCaptureTest, FatalErrorWithNothingCapturedReportsTheReadThenAPlainError) {
    config.launch_kind = launch_kind_windowed;
    // Mode 2 means stdout is captured, so the report closes the pipe. The reader then finds
    // nothing captured and shows its own report before the fatal message.
    config.stdout_mode = 2;
    open_pipe();
    report_fatal_with_details("Error locating class: %s", "org/example/Main");
    std::vector<std::string> texts = box_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Internal error RC0000050\n\nReason: ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], "Error locating class: org/example/Main");
    // The report itself closed the pipe, so the close below has no handle left to act on.
    EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
    close_output_pipe();  // a second close has nothing to do
}

// The captured output reaches stderr as it is appended, because of service mode. The event then
// carries it after "Details:", with its '%' signs untouched, and the buffer is emptied.
TEST_F(OutputCaptureTest, FatalErrorCarriesThePipesOutputAndEmptiesTheBuffer) {
    service_mode();
    config.stderr_mode = 2;
    open_pipe();
    testing::internal::CaptureStderr();
    const std::string output = "Exception in thread \"main\" 100% %s\n\tat Main.main(Main.java:3)\n";
    send(output);
    ASSERT_TRUE(wait_until([&] { return captured() == output; })) << captured();
    report_fatal_with_details("Error invoking method: %s", "main(java/lang/String[])");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), output);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text,
              "Error invoking method: main(java/lang/String[])\n\nDetails:\n"
              "Exception in thread \"main\" 100% %s\n\tat Main.main(Main.java:3)\n");
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(output_buffer.captured_text[0], '\0');
    EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
}

// Routing of one fatal message. The console kind without service mode shows nothing and keeps the
// held text. The windowed kind with both modes 0 shows a plain box. The windowed kind with a file
// mode shows the held text in a details dialog. Service mode puts details into the event when a
// mode is non-zero.
TEST_F(OutputCaptureTest, Routing) {
    struct {
        const char* name;
        std::int32_t kind;
        bool service;
        std::int32_t out_mode, err_mode;
        const char* held;
        bool details;
    } cases[] = {
        {"console kind captures nothing", launch_kind_console, false, 2, 2, "held\n", false},
        {"windowed kind, both modes 0", launch_kind_windowed, false, 0, 0, "hook text\r\n", false},
        {"windowed kind, a file mode: the hook's text", launch_kind_windowed, false, 1, 0, "hook text\r\n", true},
        {"windowed kind, nothing captured", launch_kind_windowed, false, 0, 2, "", false},
        {"service mode in the console kind", launch_kind_console, true, 2, 0, "held\n", true},
        {"service mode, both modes 0", launch_kind_console, true, 0, 0, "held\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_state();
        boxes.clear();
        events.clear();
        std::vector<std::string> calls;
        os::posix::record_window_calls(&calls, {{os::wm_command, os::id_ok, 0}});
        if (c.service) service_mode();
        config.launch_kind = c.kind;
        config.stdout_mode = c.out_mode;
        config.stderr_mode = c.err_mode;
        hold(c.held);
        report_fatal_with_details("%s", "JVM has aborted due to an internal error.");
        std::string message = "JVM has aborted due to an internal error.";
        // "?" stands in for a missing or extra event, so the comparisons below fail instead of
        // reading past the vector.
        std::string text = c.service ? (events.size() == 1 ? events[0].text : "?")
                                     : (boxes.size() == 1 ? boxes[0].text : "");
        if (c.details && c.service) {
            EXPECT_EQ(text, message + "\n\nDetails:\n" + c.held);
        } else if (c.details) {
            EXPECT_TRUE(boxes.empty());
            bool shown = false;
            for (const auto& call : calls) shown |= call == "set_dialog_item_text 0x10 1002 " + std::string(c.held);
            EXPECT_TRUE(shown) << "no details dialog";
        } else if (c.kind == launch_kind_console && !c.service) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(text, message);
        }
        // The held text is emptied when it was shown as details; otherwise it stays, unless it was
        // empty to begin with.
        bool emptied = c.details || std::string(c.held).empty();
        EXPECT_EQ(captured(), emptied ? "" : c.held);
    }
}

// ---- the close while other threads run --------------------------------

// Threads that write to the pipe until they are told to stop, each line
// whole (shorter than PIPE_BUF, so no other write splits it).
class pipe_printers {
public:
    // Each printer writes numbered lines until stop(). A write error other than EAGAIN ends that
    // printer, which lets the test keep going after the reader is gone.
    pipe_printers(int fd, int count, std::chrono::milliseconds interval) {
        for (int t = 0; t < count; ++t)
            threads_.emplace_back([this, fd, t, interval] {
                for (int i = 0; !stop_.load(); ++i) {
                    std::string line = "printer " + std::to_string(t) + " line " + std::to_string(i) + "\n";
                    // A full pipe after the close is no fault of the printer.
                    if (write(fd, line.data(), line.size()) < 0 && errno != EAGAIN) return;
                    if (interval.count() > 0) std::this_thread::sleep_for(interval);
                }
            });
    }
    // Stops and joins the threads, so a failed ASSERT that leaves the test early does not leave
    // threads writing to a closed descriptor.
    ~pipe_printers() { stop(); }
    void stop() {
        stop_.store(true);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Every line must end with a line feed and start with a known prefix, so a line whose start was
// cut off, or that was split by another write, fails.
bool whole_lines(const std::string& text) {
    if (text.empty() || text.back() != '\n') return false;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        if (line.rfind("printer ", 0) != 0 && line.rfind("held", 0) != 0 && line.rfind("\tat ", 0) != 0 &&
            line.rfind("Exception ", 0) != 0)
            return false;
        start = end + 1;
    }
    return true;
}

class PipeCloseTest : public OutputCaptureTest {
protected:
    // Service mode with both streams captured, so every report goes to events and carries the
    // captured details.
    void SetUp() override {
        OutputCaptureTest::SetUp();
        service_mode();
        config.stdout_mode = 2;
        config.stderr_mode = 2;
    }
    void TearDown() override {
        // Removes the claim seam and lets held reads go before the base TearDown closes things, so
        // the reader can end.
        set_close_claim_seam(nullptr);
        os::posix::hold_pipe_reads(false);
        OutputCaptureTest::TearDown();
    }
    // Ends the round: the reader must end (it was woken), then the next
    // round starts from a fresh pipe.
    void end_round() {
        // The pipe handle must already be invalid and the reader must end within the limit; only
        // then is the writer closed, so that the writer's end of input cannot be what woke the
        // reader.
        os::handle reader = output_buffer.reader_handle;
        EXPECT_TRUE(os::wait_thread_for(reader, reader_end_limit_ms)) << "the reader was never woken";
        EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
        close(writer);
        writer = -1;
        os::close_thread(reader);
        output_buffer.reader_handle = nullptr;
    }
};

TEST_F(PipeCloseTest, TheReaderIsWokenWhereverTheCloseFindsIt) {
    // In its read, or handing on a line between two reads: a cancel that
    // misses the second must be repeated.
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        hold("held\n");
        open_pipe();
        // Odd rounds send a line so that the close may find the reader passing that line on
        // instead of waiting in its read.
        if (round % 2 == 1) send("printer 0 line " + std::to_string(round) + "\n");
        close_output_pipe();
        end_round();
        if (HasFailure()) return;
    }
    // Since "held\n" was captured before each close, the reader never reports its read, so no
    // event should appear.
    EXPECT_TRUE(events.empty()) << events.front().text;
}

TEST_F(PipeCloseTest, AReadThatStartsAfterTheFirstCancelIsCancelledToo) {
    hold("held\n");
    // The reader's read waits in the hook; held_pipe_reads() counts reads waiting there.
    os::posix::hold_pipe_reads(true);
    open_pipe();
    ASSERT_TRUE(wait_until([] { return os::posix::held_pipe_reads() == 1; }));
    // The reader reaches its read only after the close has begun; how much
    // later does not matter to the outcome.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        os::posix::hold_pipe_reads(false);
    });
    close_output_pipe();
    release.join();
    end_round();
}

TEST_F(PipeCloseTest, AFastWriterDuringTheCloseLeavesWholeLines) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        open_pipe();
        // Non-blocking, so once the reader is gone the printer gets EAGAIN rather than blocking
        // forever in write.
        ASSERT_EQ(fcntl(writer, F_SETFL, O_NONBLOCK), 0);
        pipe_printers printers(writer, 1, std::chrono::milliseconds(0));
        // More than 200 bytes captured means the reader is passing printer lines on while the
        // report runs.
        ASSERT_TRUE(wait_until([] { return captured().size() > 200; }));
        testing::internal::CaptureStderr();
        report_fatal_with_details("%s", "fatal");
        testing::internal::GetCapturedStderr();
        printers.stop();
        end_round();
        ASSERT_EQ(events.size(), 1u);
        const std::string head = "fatal\n\nDetails:\n";
        ASSERT_EQ(events[0].text.rfind(head, 0), 0u) << events[0].text.substr(0, 80);
        // The details after the head must be whole printer lines, never a partial line from the
        // moment of the close.
        EXPECT_TRUE(whole_lines(events[0].text.substr(head.size())));
    }
}

TEST_F(PipeCloseTest, TwoFatalReportsAtOnceCloseThePipeOnceAndAreEachShownOnce) {
    // A second close of the pipe ends the process natively.
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        open_pipe();
        send("held line\n");
        ASSERT_TRUE(wait_until([] { return captured() == "held line\n"; }));
        testing::internal::CaptureStderr();
        // A second fatal report runs at the same time on another thread.
        std::thread other([] { report_fatal_with_details("%s", "JVM has aborted due to an internal error."); });
        report_fatal_with_details("Error invoking method: %s", "main(java/lang/String[])");
        other.join();
        testing::internal::GetCapturedStderr();
        end_round();
        std::vector<std::string> heads;
        std::string details;
        for (const auto& e : events) {
            // The reader's own report when the other report had emptied
            // the buffer before the reader's read ended.
            if (e.text.rfind("Internal error RC0000050\n\nReason: ", 0) == 0) continue;
            heads.push_back(e.text.substr(0, e.text.find('\n')));
            if (e.text.find("\n\nDetails:\n") != std::string::npos) details += e.text.substr(e.text.find("Details:"));
        }
        std::sort(heads.begin(), heads.end());
        EXPECT_EQ(heads, (std::vector<std::string>{"Error invoking method: main(java/lang/String[])",
                                                   "JVM has aborted due to an internal error."}));
        // The captured line goes with one of them, whichever copied first.
        EXPECT_EQ(details, "Details:\nheld line\n");
    }
}

// Holds each closer of the test at its first look at the close's claim
// until the test lets that closer go.
class claim_gate {
public:
    // Threads other than the test's closers (closer 0) pass straight through. Each closer stops
    // only on its first pass and waits there until release() is called with its number.
    static void pass() {
        if (closer == 0) return;
        std::unique_lock<std::mutex> guard(lock);
        if (arrived[closer]) return;
        arrived[closer] = true;
        changed.notify_all();
        changed.wait(guard, [] { return released[closer]; });
    }
    // Returns false if closer n has not reached the gate within 60 s.
    static bool wait_arrived(int n) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [n] { return arrived[n]; });
    }
    static void release(int n) {
        std::lock_guard<std::mutex> guard(lock);
        released[n] = true;
        changed.notify_all();
    }
    static void reset() {
        std::lock_guard<std::mutex> guard(lock);
        // Clears all three slots, indexed by closer number, so each test starts with no arrivals
        // and no releases.
        for (int n = 0; n < 3; ++n) arrived[n] = released[n] = false;
    }
    static thread_local int closer;  // 1 or 2 on the test's closers

private:
    static std::mutex lock;
    static std::condition_variable changed;
    static bool arrived[3];
    static bool released[3];
};
thread_local int claim_gate::closer = 0;
std::mutex claim_gate::lock;
std::condition_variable claim_gate::changed;
bool claim_gate::arrived[3];
bool claim_gate::released[3];

// The first closer takes the claim and is held. The second closer is held after its look at the
// claim; once released, it must return without closing the pipe while the first still holds it.
TEST_F(PipeCloseTest, WhileOneCloserHoldsTheClaimAnotherLeavesThePipeAlone) {
    // Both closers are held right after their look at the claim: a claim
    // made by a look and a later mark lets the second one in as well.
    hold("held\n");
    open_pipe();
    claim_gate::reset();
    set_close_claim_seam(claim_gate::pass);
    std::thread first([] {
        claim_gate::closer = 1;
        close_output_pipe();
    });
    EXPECT_TRUE(claim_gate::wait_arrived(1));
    std::thread second([] {
        claim_gate::closer = 2;
        close_output_pipe();
    });
    EXPECT_TRUE(claim_gate::wait_arrived(2));
    claim_gate::release(2);
    second.join();
    // The pipe handle is still valid, so the second closer left the pipe to the first.
    EXPECT_NE(output_buffer.pipe_handle, os::invalid_handle()) << "the second closer closed the pipe";
    claim_gate::release(1);
    first.join();
    end_round();
    EXPECT_TRUE(events.empty()) << events.front().text;
}

TEST_F(PipeCloseTest, AReaderThatNeverEndsDoesNotHoldUpTheReport) {
    hold("held\n");
    os::posix::hold_pipe_reads(true);
    open_pipe();
    os::handle pipe = output_buffer.pipe_handle;
    os::handle reader = output_buffer.reader_handle;
    ASSERT_TRUE(wait_until([] { return os::posix::held_pipe_reads() == 1; }));
    // The reader is held in its read for good; the report must still return with the held text as
    // details.
    report_fatal_with_details("%s", "fatal");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "fatal\n\nDetails:\nheld\n");
    EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
    // The report has invalidated the pipe handle while the reader thread is still running.
    EXPECT_FALSE(os::wait_thread_for(reader, 0));
    // The reader may still use the pipe: it stays open until the reader
    // has gone.
    os::posix::hold_pipe_reads(false);
    close(writer);
    writer = -1;
    EXPECT_TRUE(os::wait_thread_for(reader, reader_end_limit_ms));
    // The test closes the pipe handle it saved itself, only after the reader has ended.
    os::close_pipe(pipe);
}

TEST_F(PipeCloseTest, OtherThreadsPrintingDoNotPushOutTheCause) {
    // Writes to the pipe on Windows return once the reader has the bytes
    // (its buffers are of size 0); here the test waits for that.
    const std::string trace =
        "Exception in thread \"main\" java.lang.IllegalStateException: test\n\tat tessaly.test.Main.main\n";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        events.clear();
        hold("");
        open_pipe();
        // Two printers write every 10 ms, competing with the trace for room in the buffer.
        pipe_printers printers(writer, 2, std::chrono::milliseconds(10));
        testing::internal::CaptureStderr();
        send(trace);
        // The test waits until the trace is in the buffer, so the report is only made once the
        // cause has been captured.
        ASSERT_TRUE(wait_until([&] { return captured().find(trace) != std::string::npos; }));
        report_fatal_with_details("Error invoking method: %s", "main(java/lang/String[])");
        testing::internal::GetCapturedStderr();
        printers.stop();
        end_round();
        ASSERT_EQ(events.size(), 1u);
        // The trace must still be in the event, not pushed out by the printers' lines.
        EXPECT_NE(events[0].text.find(trace), std::string::npos) << events[0].text;
    }
}

// A console of `columns` x `rows` blanks in attribute 0x1F, with `lines`
// written at the given rows.
os::posix::fake_console console_of(int columns, int rows, const std::vector<std::pair<int, std::string>>& lines) {
    os::posix::fake_console console;
    console.columns = columns;
    console.rows = rows;
    console.attribute = 0x1F;
    // Every cell starts as a blank with attribute 0x07, so expect_cleared can tell which cells
    // were rewritten to 0x1F.
    console.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {' ', 0, 0x07});
    for (const auto& [row, text] : lines)
        for (std::size_t c = 0; c < text.size(); ++c)
            console.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + c].ascii = text[c];
    return console;
}

// A cleared console has a blank and the console's attribute 0x1F in every cell.
void expect_cleared(const os::posix::fake_console& console) {
    for (const auto& cell : console.cells) {
        ASSERT_EQ(cell.ascii, ' ');
        ASSERT_EQ(cell.attribute, 0x1F);
    }
}

class ConsoleSnapshotTest : public OutputCaptureTest {
protected:
    void SetUp() override {
        OutputCaptureTest::SetUp();
        service_mode();
        // With windows_9x set and stdout captured, the details are read from the console screen,
        // not from a pipe.
        config.windows_9x = true;
        config.stdout_mode = 2;
    }
};

TEST_F(ConsoleSnapshotTest, RowsAreReadInChunksJoinedAndTheConsoleCleared) {
    auto console = console_of(80, 300, {{0, "Error occurred during initialization of VM"},
                                        {1, "  indented  words   "},
                                        {150, "middle"},
                                        {299, std::string(80, 'z')}});
    os::posix::use_fake_console(&console);
    report_fatal_with_details("Unable to create JVM instance using %s", "C:\\jre\\bin\\client\\jvm.dll");
    // Each read takes as many whole rows as fit in 8191 cells: 8191 / 80 = 102 rows. So 300 rows
    // are read as 102, 102 and 96.
    EXPECT_EQ(console.reads, (std::vector<std::pair<int, int>>{{0, 102}, {102, 102}, {204, 96}}));
    ASSERT_EQ(events.size(), 1u);
    // Trailing blanks are cut from each row but leading ones are kept, blank rows are left out,
    // and rows are joined with "\r\n" with none after the last.
    EXPECT_EQ(events[0].text, "Unable to create JVM instance using C:\\jre\\bin\\client\\jvm.dll\n\nDetails:\n"
                              "Error occurred during initialization of VM\r\n  indented  words\r\nmiddle\r\n" +
                                  std::string(80, 'z'));
    // The cell count stays 80 x 300 = 24000, and every cell is cleared after the message was
    // shown.
    EXPECT_EQ(console.cells.size(), 24000u);
    expect_cleared(console);
}

TEST_F(ConsoleSnapshotTest, AConsoleOfBlanksGivesAPlainError) {
    auto console = console_of(80, 25, {});
    console.cells[5].ascii = '\0';  // an empty cell reads as a blank
    os::posix::use_fake_console(&console);
    report_fatal_with_details("%s", "Error locating class: Main");
    ASSERT_EQ(events.size(), 1u);
    // With only blanks on screen the message has no "Details:" part, and the console is still
    // cleared.
    EXPECT_EQ(events[0].text, "Error locating class: Main");
    expect_cleared(console);
}

// The rows per read are 8191 / columns, but at least 1. For 300 columns that is 27 rows (8100
// cells), giving 27, 27 and 6. For 8191 columns it is 1, and for 10000 columns the 0 becomes 1. A
// row wider than 8191 still reaches the details whole.
TEST_F(ConsoleSnapshotTest, WideBuffersKeepWholeRowsAndNeverAZeroRowChunk) {
    struct {
        int columns;
        int rows;
        std::vector<std::pair<int, int>> reads;
    } cases[] = {
        {300, 60, {{0, 27}, {27, 27}, {54, 6}}},
        {8191, 2, {{0, 1}, {1, 1}}},
        {10000, 3, {{0, 1}, {1, 1}, {2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        events.clear();
        // "start", columns - 8 dashes and "end" fill exactly one row, so any cut shows at the
        // row's end.
        std::string row = "start" + std::string(static_cast<std::size_t>(c.columns) - 8, '-') + "end";
        auto console = console_of(c.columns, c.rows, {{c.rows - 1, row}});
        os::posix::use_fake_console(&console);
        report_fatal_with_details("%s", "fatal");
        EXPECT_EQ(console.reads, c.reads);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, "fatal\n\nDetails:\n" + row);
        expect_cleared(console);
    }
}

// A failure to get the screen buffer or to read gives only its internal error. A failure while
// clearing comes after the message with details was shown, and its error follows that message.
TEST_F(ConsoleSnapshotTest, Failures) {
    struct {
        const char* name;
        void (*fault)(os::posix::fake_console*);
        std::vector<std::string> reports;  // each a prefix
        bool cleared;  // the characters
    } cases[] = {
        {"no screen buffer", [](os::posix::fake_console* c) { c->fail_info = true; },
         {"Internal error RC0000042\n\nReason: "}, false},
        {"the second read fails", [](os::posix::fake_console* c) { c->fail_read = 1; },
         {"Internal error RC0000023\n\nReason: "}, false},
        {"clearing the characters fails", [](os::posix::fake_console* c) { c->fail_characters = true; },
         {"fatal\n\nDetails:\nline", "Internal error RC0000030\n\nReason: "}, false},
        {"clearing the attributes fails", [](os::posix::fake_console* c) { c->fail_attribute = true; },
         {"fatal\n\nDetails:\nline", "Internal error RC0000031\n\nReason: "}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto console = console_of(80, 300, {{0, "line"}});
        c.fault(&console);
        os::posix::use_fake_console(&console);
        report_fatal_with_details("%s", "fatal");
        ASSERT_EQ(events.size(), c.reports.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i].text.rfind(c.reports[i], 0), 0u) << events[i].text;
        // The characters go only once the message was shown.
        EXPECT_EQ(console.cells[0].ascii, c.cleared ? ' ' : 'l');
    }
    // Natively there is no console at all.
    events.clear();
    // With no console, as when natively run, the report is the same RC0000042 as when the screen
    // buffer's information cannot be had.
    os::posix::use_fake_console(nullptr);
    report_fatal_with_details("%s", "fatal");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text.rfind("Internal error RC0000042\n\nReason: ", 0), 0u);
}

}  // namespace
