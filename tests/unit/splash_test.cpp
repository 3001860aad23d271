/*
 * Tests the splash screen: how its timeout becomes a timer period, which timer its thread arms,
 * how visible windows of the process are counted, and how its window procedure and close routine
 * react. The splash code keeps its state in shared globals (splash window, original procedure,
 * application window, visible count, error dialog), which the fixture clears before and after each
 * test. Window calls are recorded as text lines, and the visible top-level windows are faked so
 * counts can be steered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/error_dialog.h"
#include "launcher/splash.h"
#include "os/dialog.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

namespace {

// Turns a number into a handle so recorded calls print it as hex.
os::handle window(std::uintptr_t n) { return reinterpret_cast<os::handle>(n); }

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        os::posix::record_window_calls(&calls);
    }
    void TearDown() override {
        os::posix::record_window_calls(nullptr);
        // Clears the faked windows and every shared global, so a remembered application window
        // cannot leak into the next test.
        os::posix::fake_top_level_windows({});
        splash_window = nullptr;
        static_procedure = 0;
        application_window = nullptr;
        visible_window_count = 0;
        error_dialog_window = nullptr;
        reset_launcher_state();
    }
    std::vector<std::string> calls;
};

// Seconds become milliseconds, and zero or negative gives 0. 2147483 s gives 2147483000 ms, while
// 2147484 s would give 2147484000, so it is held at 0x7FFFFFFF.
TEST_F(SplashTest, TimeoutPeriod) {
    struct {
        std::int32_t seconds;
        std::uint32_t period;
    } cases[] = {{0, 0}, {-5, 0}, {3, 3000}, {2147483, 2147483000u}, {2147484, 0x7FFFFFFFu}, {INT32_MAX, 0x7FFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(splash_timeout_period(c.seconds), c.period) << c.seconds;
}

// Waiting for a window arms timer 2 at 500 ms whatever the seconds. Otherwise timer 1 is armed at
// the timeout period, and none at all when that period is 0.
TEST_F(SplashTest, ThreadArmsAtMostOneTimer) {
    struct {
        bool until_window;
        std::int32_t seconds;
        const char* timer;
    } cases[] = {
        {true, 5, "set_timer 0x20 2 500"},
        {true, 0, "set_timer 0x20 2 500"},
        {false, 3, "set_timer 0x20 1 3000"},
        {false, 0, nullptr},
        {false, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        calls.clear();
        config.splash_until_window = c.until_window;
        config.splash_seconds = c.seconds;
        config.splash_title = "Starting";
        // The thread returns 0 and leaves the popup it created and that popup's original
        // procedure, 0x30, in the globals.
        EXPECT_EQ(splash_thread(nullptr), 0u);
        // The bitmap cannot be loaded natively: the window stays hidden.
        std::vector<std::string> expected = {"create_bitmap_popup Starting", "procedure_of 0x20",
                                             "subclass_window 0x20", "load_bitmap 8000"};
        if (c.timer != nullptr) expected.push_back(c.timer);
        expected.push_back("run_message_loop");
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(splash_window.load(), window(0x20));
        EXPECT_EQ(static_procedure, 0x30);
    }
}

// Counted are 0x61, 0x20, 0x50 and 0x63. 0x62 is hidden and 0x70 belongs to another process. The
// application window is the last counted one that is neither the splash nor the error dialog,
// which here is 0x63.
TEST_F(SplashTest, CountTakesVisibleWindowsOfTheProcessAndRemembersTheLastApplicationWindow) {
    const std::uint32_t me = os::current_process_id();
    splash_window = window(0x20);
    error_dialog_window = window(0x50);
    os::posix::fake_top_level_windows({{window(0x61), me, true},
                                       {window(0x20), me, true},
                                       {window(0x62), me, false},
                                       {window(0x50), me, true},
                                       {window(0x70), me + 1, true},
                                       {window(0x63), me, true}});
    EXPECT_EQ(count_visible_process_windows(me), 4);
    EXPECT_EQ(visible_window_count, 4);
    EXPECT_EQ(application_window, window(0x63));
    // Never reset: a later count without one keeps it.
    os::posix::fake_top_level_windows({{window(0x20), me, true}});
    EXPECT_EQ(count_visible_process_windows(me), 1);
    EXPECT_EQ(application_window, window(0x63));
}

// The recorded forward to the original procedure prints 0x30 as 48, followed by the message number
// and timer id.
TEST_F(SplashTest, WindowProcedure) {
    const std::uint32_t me = os::current_process_id();
    splash_window = window(0x20);
    static_procedure = 0x30;
    const std::vector<std::string> close = {"show_window 0x20 hide", "post_quit_to 0x20", "lock_desktop_update",
                                            "set_foreground_window 0x61", "set_foreground_window 0x50",
                                            "unlock_desktop_update"};
    auto with = [](std::vector<std::string> v, std::vector<std::string> tail) {
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };

    // Every point is a hit on the client area; the class never sees it.
    EXPECT_EQ(splash_window_proc(window(0x20), os::wm_nchittest, 0, 0), os::ht_client);
    EXPECT_TRUE(calls.empty());

    calls.clear();
    os::posix::fake_top_level_windows({{window(0x20), me, true}});
    // Only the splash itself is visible, so timer 2 does not close anything and the message is
    // just forwarded.
    splash_window_proc(window(0x20), os::wm_timer, 2, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"call_window_procedure 48 0x20 275 2"});

    calls.clear();
    error_dialog_window = window(0x50);
    os::posix::fake_top_level_windows({{window(0x50), me, true}, {window(0x20), me, true}, {window(0x61), me, true}});
    // With three visible windows timer 2 is killed and the splash is closed. The application
    // window 0x61 and then the error dialog 0x50 are brought forward while desktop updates are
    // locked.
    splash_window_proc(window(0x20), os::wm_timer, 2, 0);
    EXPECT_EQ(calls, with(with({"kill_timer 0x20 2"}, close), {"call_window_procedure 48 0x20 275 2"}));

    calls.clear();
    splash_window_proc(window(0x20), os::wm_timer, 1, 0);
    EXPECT_EQ(calls, with(with({"kill_timer 0x20 1"}, close), {"call_window_procedure 48 0x20 275 1"}));

    calls.clear();
    // An unknown timer id is only forwarded.
    splash_window_proc(window(0x20), os::wm_timer, 7, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"call_window_procedure 48 0x20 275 7"});

    calls.clear();
    // Closing posts a quit with code 0 before forwarding.
    splash_window_proc(window(0x20), os::wm_close, 0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"post_quit_message 0", "call_window_procedure 48 0x20 16 0"}));
}

// With no application window and no error dialog, the lock and unlock around the foreground steps
// stay but nothing is brought forward.
TEST_F(SplashTest, CloseWithoutApplicationWindowOrDialogBringsNothingForward) {
    splash_window = window(0x20);
    close_splash();
    EXPECT_EQ(calls, (std::vector<std::string>{"show_window 0x20 hide", "post_quit_to 0x20", "lock_desktop_update",
                                               "unlock_desktop_update"}));
}

}  // namespace
