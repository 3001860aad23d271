/*
 * Checks how the launcher's message functions deliver text. The console launch kind writes to
 * stdout and stderr, the windowed kind makes recorded message boxes, and service mode writes
 * recorded events. It also checks the byte areas each function formats into, how the error code
 * becomes a reason, and the window-centering arithmetic. The fixture points the box and event
 * recorders at its own vectors for each test and unhooks them before those vectors are destroyed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/boxes.h"
#include "launcher/messages.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

class MessagesTest : public ::testing::Test {
protected:
    // Resets the shared launcher state first, so a launch kind, service mode or event source left
    // by an earlier test cannot change where these messages go.
    void SetUp() override {
        reset_launcher_state();
        // The 1 is what each recorded box returns to its caller; BoxesFormatIntoTheirOwnAreas
        // expects that 1 back from every unowned box.
        os::posix::record_boxes(&boxes, 1);
        os::posix::record_events(&events);
    }
    void TearDown() override {
        // Unhooks before the fixture's vectors are destroyed, so a later box or event cannot be
        // recorded into freed memory.
        os::posix::record_boxes(nullptr, 0);
        os::posix::record_events(nullptr);
        reset_launcher_state();
    }
    std::vector<os::posix::recorded_box> boxes;
    std::vector<os::posix::recorded_event> events;
};

TEST_F(MessagesTest, ConsoleKindWritesInformationToStdoutAndErrorsToStderr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_info("info %d", 1);
    show_error("error %s", "two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info 1\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error two\n");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(MessagesTest, ErrorWithReasonJoinsMessageAndSystemText) {
    testing::internal::CaptureStderr();
    errno = ENOENT;
    show_error_with_reason("Internal error RC000001");
    // The expected text is the message, a blank line, "Reason: " with the system text for the
    // error code, and a closing blank line.
    std::string expected = std::string("Internal error RC000001\n\nReason: ") + std::strerror(ENOENT) + "\n\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST_F(MessagesTest, NumberedMessageKeepsTheReasonOfTheFailedCall) {
    config.set_message(msg_access_error, "Error accessing file/directory: %s");
    testing::internal::CaptureStderr();
    errno = EACCES;
    // The 5000-byte argument makes the message far longer than its area, so formatting it does
    // real work after errno was set.
    show_message_with_reason(msg_access_error, std::string(5000, 'p').c_str());  // allocates on the way
    std::string out = testing::internal::GetCapturedStderr();
    // The reason must still name EACCES, so the error code has to be read before the long message
    // is formatted.
    EXPECT_NE(out.find(std::string("\n\nReason: ") + std::strerror(EACCES) + "\n"), std::string::npos);
    // The message part of an error with reason is cut to its 4096-byte area.
    EXPECT_EQ(out.find("\n\nReason: "), 4095u);
}

TEST_F(MessagesTest, LastSystemErrorShowsTheSystemTextAlone) {
    testing::internal::CaptureStderr();
    errno = ENOSPC;
    show_last_system_error();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(std::strerror(ENOSPC)) + "\n\n");
}

TEST_F(MessagesTest, UnknownErrorCodeStillGivesAReason) {
    testing::internal::CaptureStderr();
    errno = 0;
    show_error_with_reason("failed");
    // For error code 0 the reason is the fixed text "Unknown error 0." with its trailing period,
    // not a string taken from strerror.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed\n\nReason: Unknown error 0.\n\n");
}

TEST_F(MessagesTest, DisabledMessagesDropErrorsButNotInformation) {
    // With messages_enabled cleared, all four error paths below write nothing, while show_info
    // still prints.
    messages_enabled = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_error("dropped");
    show_last_system_error();
    show_error_with_reason("dropped");
    show_message_error(msg_already_running);
    show_info("kept");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
}

TEST_F(MessagesTest, LongTextsAreCutNotOverflowed) {
    std::string huge(20000, 'z');
    testing::internal::CaptureStdout();
    show_info("%s", huge.c_str());
    // 20000 bytes are cut to 8191, one byte short of an 8192-byte area, and the line feed is added
    // after the cut.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(8191, 'z') + "\n");
}

TEST_F(MessagesTest, WindowedKindShowsBoxesWithTheirTitlesAndIcons) {
    config.launch_kind = launch_kind_windowed;
    // The '%' signs inside the arguments reach the box unchanged, so the formatted text is not run
    // through formatting a second time.
    show_info("saved in %s", "C:\\100%\\done");
    show_error("%s", "50% failed");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Information");
    EXPECT_EQ(boxes[0].flags, 0x10040u);
    EXPECT_EQ(boxes[0].text, "saved in C:\\100%\\done");
    // Boxes shown by show_info and show_error have no owner window.
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[1].title, "Error");
    EXPECT_EQ(boxes[1].flags, 0x10010u);
    EXPECT_EQ(boxes[1].text, "50% failed");
}

TEST_F(MessagesTest, ServiceModeWritesEventsWithTheirTypesAndIds) {
    config.service_mode = true;
    // Without a registered event source, service mode delivers nothing at all; see
    // ServiceModeWithoutEventSourceLosesTheMessage.
    event_source = os::register_event_source("Svc");
    ASSERT_NE(event_source.load(), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    show_info("started %s", "Svc");
    show_error("broken");
    // In service mode neither stdout nor stderr gets the text; only the event log does.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 4);
    EXPECT_EQ(events[0].event_id, 0x40000001u);
    EXPECT_EQ(events[0].text, "started Svc");
    EXPECT_EQ(events[1].type, 1);
    EXPECT_EQ(events[1].event_id, 0xC0000002u);
    EXPECT_EQ(events[1].text, "broken");
}

// Service mode takes precedence over the windowed kind. When it has no event source it does not
// fall back to a box or to stderr.
TEST_F(MessagesTest, ServiceModeWithoutEventSourceLosesTheMessage) {
    config.service_mode = true;
    config.launch_kind = launch_kind_windowed;
    testing::internal::CaptureStderr();
    show_error("lost");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MessagesTest, UnknownLaunchKindDeliversNothing) {
    // 7 matches neither launch kind, so show_info reaches no output at all.
    config.launch_kind = 7;
    testing::internal::CaptureStdout();
    show_info("nowhere");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MessagesTest, InternalErrorCodesHaveSixOrSevenDigits) {
    // Both code widths are kept as written, the seven-digit one with its extra leading zero.
    EXPECT_STREQ(INTERNAL_ERROR_RC000015, "Internal error RC000015");
    EXPECT_STREQ(INTERNAL_ERROR_RC0000022, "Internal error RC0000022");
}

TEST_F(MessagesTest, BoxesFormatIntoTheirOwnAreas) {
    struct {
        int (*show)(const char*, ...);
        const char* title;
        std::uint32_t flags;
    } unowned[] = {{ask_question_unowned, "Question", 0x10024}, {info_box, "Information", 0x10040},
                   {warning_box, "Warning", 0x10030}, {error_box, "Error", 0x10010}};
    // Each unowned box formats into an 8192-byte area, so 9000 bytes arrive as 8191, and each
    // returns the 1 the recorder was given.
    for (auto& b : unowned) {
        boxes.clear();
        EXPECT_EQ(b.show("%s", std::string(9000, 'w').c_str()), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, b.title);
        EXPECT_EQ(boxes[0].flags, b.flags);
        EXPECT_EQ(boxes[0].text, std::string(8191, 'w'));
    }
    struct {
        int (*show)(os::handle, const char*, ...);
        const char* title;
        std::size_t limit;
    } owned[] = {{ask_question, "Question", 1023}, {info_box_owned, "Information", 8191},
                 {warning_box_owned, "Warning", 8191}, {error_box_owned, "Error", 8191}};
    // The address of a local int serves only as a non-null owner handle, and the test checks that
    // it reaches the box unchanged.
    int owner_window = 0;
    for (auto& b : owned) {
        boxes.clear();
        b.show(&owner_window, "%s", std::string(9000, 'o').c_str());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, &owner_window);
        EXPECT_EQ(boxes[0].title, b.title);
        // ask_question formats into a 1024-byte area, so its text stops at 1023 bytes; the other
        // owned boxes keep 8191.
        EXPECT_EQ(boxes[0].text, std::string(b.limit, 'o'));
    }
}

TEST_F(MessagesTest, BoxThatCannotBeShownReturnsZero) {
    // With no recorder the box cannot be shown, and error_box returns 0 instead of the recorder's
    // result.
    os::posix::record_boxes(nullptr, 0);
    EXPECT_EQ(error_box("%s", "x"), 0);
}

TEST(CenterWindow, OriginIsHalfTheSpareRoomTruncatedTowardZero) {
    struct {
        long screen, size, origin;
    } cases[] = {{1024, 300, 362}, {768, 200, 284}, {1024, 1101, -38}, {1024, 1024, 0}, {1024, 1031, -3}};
    // The origin is (screen - size) / 2 in integer division. For example (1024 - 300) / 2 = 362,
    // and (1024 - 1101) / 2 = -77 / 2 = -38, not -39. Likewise -7 / 2 gives -3.
    for (auto& c : cases) EXPECT_EQ(centered_origin(c.screen, c.size), c.origin) << c.size;
}
