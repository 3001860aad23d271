/*
 * Tests the launcher's console setup against a recorder that logs each console call as a string.
 * The tests cover which console steps set_up_console takes for each launch kind, mode and
 * platform, how a failed hidden console is reported in a message box, how the title match picks
 * the window to hide, and when the message hook frees the console. The fixture installs the
 * recorder and an empty box list before each test and removes them afterwards. It resets the
 * launcher state and console_hook both times, so config and the hook never carry over between
 * tests.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/console_setup.h"
#include "os/console_setup.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

namespace {

// Turns a small number into a handle, so windows appear in recorded calls as, for example,
// "hide_window 0x62".
os::handle window(std::uintptr_t n) { return reinterpret_cast<os::handle>(n); }

// The title the hidden console is given: "kqc" and the process id, e.g. "kqc4242" for process
// 4242.
std::string own_title() { return "kqc" + std::to_string(os::current_process_id()); }

class ConsoleSetupTest : public ::testing::Test {
protected:
    // Two windows, 0x62 and 0x65, carry the exact title, yet hidden_console() expects only 0x62
    // hidden: the search stops at the first exact match in list order.
    void SetUp() override {
        reset_launcher_state();
        console_hook = nullptr;
        os::posix::record_console(&console);
        os::posix::record_boxes(&boxes, 1);
        // The console window is one among others; only the exact title counts.
        console.windows = {{window(0x61), ""},
                           {window(0x63), "KQC" + own_title().substr(3)},
                           {window(0x64), own_title() + " "},
                           {window(0x62), own_title()},
                           {window(0x65), own_title()}};
    }
    void TearDown() override {
        os::posix::record_console(nullptr);
        os::posix::record_boxes(nullptr, 0);
        console_hook = nullptr;
        reset_launcher_state();
    }
    // Sets the six config fields that set_up_console reads; every test case calls this before each
    // attempt.
    void configure(std::int32_t kind, bool service, std::int32_t out, std::int32_t err, bool show, bool win9x) {
        config.launch_kind = kind;
        config.service_mode = service;
        config.stdout_mode = out;
        config.stderr_mode = err;
        config.show_console = show;
        config.windows_9x = win9x;
    }
    // The calls of a hidden console that succeeds, in order. The update lock brackets allocating,
    // titling, a 50 wait and hiding the window, and the streams are reopened last.
    std::vector<std::string> hidden_console() const {
        return {"lock_desktop",   "allocate_console",     "set_console_title " + own_title(),
                "wait 50",        "hide_window 0x62",     "unlock_window_update",
                "reopen_standard_streams"};
    }
    os::posix::console_recorder console;
    std::vector<os::posix::recorded_box> boxes;
};

// Each case's flags expand in a fixed order: the visible pair, then the hidden steps, then the
// hook. For example, kind 1, service, show, 9x yields allocate_console, reopen_standard_streams,
// the seven hidden steps, then set_get_message_hook.
TEST_F(ConsoleSetupTest, ActionsByKindModeAndPlatform) {
    enum actions { none = 0, visible = 1, hidden = 2, hook = 4 };
    struct {
        std::int32_t kind;
        bool service;
        std::int32_t out, err;
        bool show, win9x;
        int expected;
    } cases[] = {
        // console kind: only service mode gets a console, whatever else is set
        {0, false, 0, 0, true, true, none},
        {0, false, 1, 2, false, false, none},
        {0, true, 0, 0, false, false, visible},
        {0, true, 1, 1, true, true, visible},
        // windowed kind on NT
        {1, false, 0, 0, true, false, visible},
        {1, false, 0, 0, false, false, none},
        {1, false, 1, 0, true, false, none},
        {1, false, 0, 2, true, false, none},
        {1, true, 0, 0, false, false, none},
        // windowed kind on Windows 9x
        {1, false, 2, 0, false, true, hidden | hook},
        {1, false, 0, 1, true, true, hidden | hook},
        {1, false, 0, 0, false, true, hook},
        {1, false, 0, 0, true, true, visible | hook},
        {1, true, 0, 0, false, true, hidden | hook},
        {1, true, 0, 0, true, true, visible | hidden | hook},
        // no such kind
        {2, true, 1, 1, true, true, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " service " << c.service << " modes " << c.out
                                        << "/" << c.err << " show " << c.show << " 9x " << c.win9x);
        // Cleared for each case so calls and a hook left by the previous case cannot match this
        // one.
        console.calls.clear();
        console_hook = nullptr;
        configure(c.kind, c.service, c.out, c.err, c.show, c.win9x);
        EXPECT_TRUE(set_up_console());
        std::vector<std::string> expected;
        if (c.expected & visible) expected = {"allocate_console", "reopen_standard_streams"};
        if (c.expected & hidden) {
            std::vector<std::string> steps = hidden_console();
            expected.insert(expected.end(), steps.begin(), steps.end());
        }
        if (c.expected & hook) expected.push_back("set_get_message_hook");
        EXPECT_EQ(console.calls, expected);
        // When the hook is set, console_hook holds the handle the recorder gives back for it;
        // otherwise it stays null.
        EXPECT_EQ(console_hook.load(), (c.expected & hook) ? window(0x70) : nullptr);
        EXPECT_TRUE(boxes.empty());
    }
}

// Each case fails at one step, and the recorded calls stop there. Once the lock has succeeded,
// unlock_window_update is still called before returning; a failed lock leaves nothing to unlock.
TEST_F(ConsoleSetupTest, HiddenConsoleFailuresReportTheFailedCallsReasonAndUnlock) {
    struct {
        const char* name;
        std::uint32_t lock_error, title_error, enumeration_error;
        bool console_window;
        const char* message;
        std::uint32_t reason;
        std::vector<std::string> calls;
    } cases[] = {
        {"lock", EACCES, 0, 0, true, "Internal error RC0000022", EACCES, {"lock_desktop"}},
        {"title", 0, EPERM, 0, true, "Internal error RC0000025", EPERM,
         {"lock_desktop", "allocate_console", "set_console_title " + own_title(), "unlock_window_update"}},
        {"no window", 0, 0, ENOENT, false, "Internal error RC0000026", ENOENT,
         {"lock_desktop", "allocate_console", "set_console_title " + own_title(), "wait 50",
          "unlock_window_update"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.calls.clear();
        boxes.clear();
        console.lock_error = c.lock_error;
        console.title_error = c.title_error;
        console.enumeration_error = c.enumeration_error;
        console.unlock_error = EIO;  // what unlocking leaves must not become the reason
        // No window has the title, so the search ends with the enumeration error, ENOENT, as the
        // reason. This change persists for later cases, so this case must stay last.
        if (!c.console_window) console.windows = {{window(0x61), "Other"}, {window(0x63), ""}};
        configure(launch_kind_windowed, false, 1, 1, false, true);

        EXPECT_FALSE(set_up_console());
        EXPECT_EQ(console.calls, c.calls);
        EXPECT_EQ(console_hook.load(), nullptr);  // no hook after a failure
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error");
        // The box text is the message, a blank line, "Reason: " with the strerror text of the
        // failed call, and a final newline.
        EXPECT_EQ(boxes[0].text, std::string(c.message) + "\n\nReason: " + std::strerror(c.reason) + "\n");
    }
}

// The second argument carries the title as a pointer. The procedure returns 0 after hiding a
// matching window, which ends the search, and 1 to go on.
TEST_F(ConsoleSetupTest, WindowTextMustEqualTheTitleExactly) {
    const std::string title = "kqc4242";
    struct {
        const char* text;
        bool match;
    } cases[] = {{"", false},        {"kqc4242", true},  {"KQC4242", false}, {"kqc42", false},
                 {"kqc42420", false}, {" kqc4242", false}, {"kqc4242 ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        console.calls.clear();
        console.windows = {{window(0x66), c.text}};
        EXPECT_EQ(hide_console_window_proc(window(0x66), reinterpret_cast<std::intptr_t>(title.c_str())),
                  c.match ? 0 : 1);
        EXPECT_EQ(console.calls, c.match ? std::vector<std::string>{"hide_window 0x66"} : std::vector<std::string>{});
    }
    // A window text longer than the area read is cut, not overrun.
    console.windows = {{window(0x67), std::string(5000, 'k')}};
    EXPECT_EQ(hide_console_window_proc(window(0x67), reinterpret_cast<std::intptr_t>(title.c_str())), 1);
}

// The console is freed only for a non-negative code with a removed wm_quit. Every call, freeing or
// not, is passed on to the next hook with console_hook, and that hook's result (0x55 here) is
// returned.
TEST_F(ConsoleSetupTest, MessageHookFreesTheConsoleOnlyForARemovedQuit) {
    const std::uint32_t wm_close = 0x0010;
    struct {
        int code;
        std::uintptr_t wparam;
        std::uint32_t message;
        bool frees;
    } cases[] = {
        {0, os::pm_remove, os::wm_quit, true},
        {0, 0, os::wm_quit, false},  // only peeked at
        {-1, os::pm_remove, os::wm_quit, false},
        {0, os::pm_remove, wm_close, false},
        {3, os::pm_remove, os::wm_quit, true},
    };
    console_hook = window(0x70);
    console.next_hook_result = 0x55;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.wparam << " " << c.message);
        console.calls.clear();
        std::uint32_t message = c.message;
        EXPECT_EQ(console_message_hook(c.code, c.wparam, reinterpret_cast<std::intptr_t>(&message)), 0x55);
        std::vector<std::string> expected;
        if (c.frees) expected.push_back("free_console");
        expected.push_back("call_next_hook 0x70 " + std::to_string(c.code) + " " + std::to_string(c.wparam));
        EXPECT_EQ(console.calls, expected);
    }
}

// Without the recorder the native calls do nothing. allocate_console fails with ENOSYS, and the
// hook call yields no handle.
TEST_F(ConsoleSetupTest, NativelyNothingIsThereToSetUp) {
    os::posix::record_console(nullptr);
    errno = 0;
    EXPECT_FALSE(os::allocate_console());
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(os::set_get_message_hook(console_message_hook), nullptr);
    // The hidden console cannot be made: reported, not passed over.
    configure(launch_kind_windowed, false, 1, 0, false, true);
    EXPECT_FALSE(set_up_console());
    ASSERT_EQ(boxes.size(), 1u);
    // Only the prefix is checked, since the reason text depends on the native error. The code is
    // the same one a failed desktop lock gives.
    EXPECT_EQ(boxes[0].text.rfind("Internal error RC0000022\n\nReason: ", 0), 0u);
}

}  // namespace
