/*
 * Tests for show_error_with_details and error_dialog_proc, run against recording hooks instead of
 * a real event log or window system. In service mode the error becomes one logged event. A
 * windowed launch runs dialog 101 against a scripted message queue. A console launch outside
 * service mode produces no output, event or window call. Each test starts from reset launcher
 * state with events recorded into the fixture. Both recorders are unhooked before the fixture's
 * vectors are destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/error_dialog.h"
#include "os/dialog.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

namespace {

using os::posix::window_message;

class ErrorDialogTest : public ::testing::Test {
protected:
    // Launcher state is reset before hooking the recorder, so nothing left by an earlier test
    // lands in this test's events.
    void SetUp() override {
        reset_launcher_state();
        os::posix::record_events(&events);
    }
    // events and calls are members of the fixture, so the hooks must drop their pointers here or a
    // later test would write through dangling pointers.
    void TearDown() override {
        os::posix::record_events(nullptr);
        os::posix::record_window_calls(nullptr);
        reset_launcher_state();
    }
    void service_mode() {
        config.service_mode = true;
        event_source = os::register_event_source("TessalyTest");
    }
    std::vector<os::posix::recorded_event> events;
    std::vector<std::string> calls;
};

// The cases cover both launch kinds and both messages_enabled values. Printf conversions inside
// the texts reach the output literally because they are passed as "%s" arguments. Empty strings
// still produce the separator, giving exactly "\n\nDetails:\n".
TEST_F(ErrorDialogTest, ServiceModeWritesOneErrorEventWithTheDetails) {
    struct {
        std::int32_t kind;
        bool enabled;
        const char* details;
        const char* message;
    } cases[] = {
        {launch_kind_windowed, true, "Error occurred\r\n\tat Main.main", "Error invoking method: main"},
        {launch_kind_console, false, "100% %s %n", "JVM has aborted: 50% %d"},
        {launch_kind_console, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        events.clear();
        // service_mode is called on every pass because the cases share one fixture and never reset
        // state between them.
        service_mode();
        config.launch_kind = c.kind;
        messages_enabled = c.enabled;
        show_error_with_details(c.details, "%s", c.message);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, event_type_error);
        EXPECT_EQ(events[0].event_id, 0xC0000002u);
        EXPECT_EQ(events[0].text, std::string(c.message) + "\n\nDetails:\n" + c.details);
    }
}

// A 9000-character message comes back as 8191 characters, while 20000 characters of details come
// back whole, so only the formatted message is bounded.
TEST_F(ErrorDialogTest, LongMessageIsCutToItsBufferAndLongDetailsAreKept) {
    service_mode();
    std::string details(20000, 'd');
    show_error_with_details(details.c_str(), "%s", std::string(9000, 'm').c_str());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, std::string(8191, 'm') + "\n\nDetails:\n" + details);
}

// Nothing here sets the launch kind or service mode, so this relies on the values
// reset_launcher_state leaves behind.
TEST_F(ErrorDialogTest, ConsoleKindOutsideServiceModeShowsNothing) {
    os::posix::record_window_calls(&calls);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_error_with_details("details", "%s", "message");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(ErrorDialogTest, WindowedKindRunsDialog101AndClearsItsStateAfterwards) {
    config.launch_kind = launch_kind_windowed;
    // The script delivers a paint and then an OK command. Initialisation appears before the
    // paint's draw_path_text, and the OK ends the dialog with result 0. The '%' in the path is an
    // argument, not part of the format.
    os::posix::record_window_calls(&calls, {{os::wm_paint, 0, 0}, {os::wm_command, os::id_ok, 0}});
    show_error_with_details("line 1\r\nline 2", "Unable to create JVM instance using %s", "C:\\100%\\jvm.dll");
    std::vector<std::string> expected = {
        "dialog_box 101",
        "set_error_icon 0x10 1000",
        "hide_dialog_item 0x10 1001",
        "set_dialog_item_text 0x10 1002 line 1\r\nline 2",
        "set_foreground_window 0x10",
        "draw_path_text 0x10 1001 Unable to create JVM instance using C:\\100%\\jvm.dll",
        "end_dialog 0x10 0",
    };
    EXPECT_EQ(calls, expected);
    // The shared dialog state must be back to null once show_error_with_details returns.
    EXPECT_EQ(error_dialog_window.load(), nullptr);
    EXPECT_EQ(error_dialog_message.load(), nullptr);
    EXPECT_EQ(error_dialog_details.load(), nullptr);
    EXPECT_TRUE(events.empty());
}

// For commands only the low word of wparam is compared, so (1<<16)|1 ends the dialog and 1<<16
// does not. For system commands the whole wparam is compared. Messages that do not end the dialog
// return 0.
TEST_F(ErrorDialogTest, OnlyOkCancelAndTheWholeCloseCommandEndTheDialog) {
    struct {
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t result;
        bool ends;
    } cases[] = {
        {os::wm_command, 1, 1, true},                   // OK button
        {os::wm_command, 2, 1, true},                   // Escape
        {os::wm_command, (1u << 16) | 1, 1, true},      // a notification code in the high word
        {os::wm_command, 3, 0, false},
        {os::wm_command, 1u << 16, 0, false},
        {os::wm_syscommand, 0xF060, 1, true},           // close box, Alt+F4
        {os::wm_syscommand, 0xF061, 0, false},          // compared whole
        {os::wm_syscommand, 0xF020, 0, false},          // minimise
        {os::wm_close, 0, 0, false},
        {0x0200, 1, 0, false},
    };
    // An arbitrary handle value, which shows up in the recorded call text as "0x40".
    os::handle dialog = reinterpret_cast<os::handle>(0x40);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.wparam);
        calls.clear();
        os::posix::record_window_calls(&calls);
        // Set again on every pass because a case that ends the dialog clears it.
        error_dialog_window = dialog;
        EXPECT_EQ(error_dialog_proc(dialog, c.message, c.wparam, 0), c.result);
        EXPECT_EQ(calls, c.ends ? std::vector<std::string>{"end_dialog 0x40 0"} : std::vector<std::string>{});
        EXPECT_EQ(error_dialog_window.load(), c.ends ? nullptr : dialog);
    }
    // Cleared so later tests do not find this fake handle in the shared state.
    error_dialog_window = nullptr;
}

}  // namespace
