/*
 * Tests the launcher's shell helpers against the POSIX hooks, which record each shell, window and
 * message-box call as a text line instead of performing it. Most tests use the fixture to install
 * the recorders and then compare the recorded lines with the expected ones. Tests declared without
 * the fixture run with no recorder installed and so see the native behaviour, where the dialog and
 * clipboard are absent. The cases cover extension picking, the save dialog, file-name splitting,
 * focusing, shell-open error text, debug tracing and the clipboard.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/boxes.h"
#include "launcher/shell_helpers.h"
#include "os/posix/hooks.h"

namespace {

// Turns a plain number into a handle, so recorded calls print it back as hex, e.g. 0x400000.
os::handle window(std::size_t value) { return reinterpret_cast<os::handle>(value); }

// Installs the shell and message-box recorders for each test and removes them afterwards, so plain
// TESTs later in the run see no recorder.
class ShellHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::posix::record_shell(&shell);
        os::posix::record_boxes(&boxes, 1);
    }
    void TearDown() override {
        os::posix::record_shell(nullptr);
        os::posix::record_boxes(nullptr, 0);
    }
    os::posix::shell_recorder shell;
    std::vector<os::posix::recorded_box> boxes;
};

// The extension is the text from just after the first dot up to the next dot or the end. For
// "C:\\v1.2\\data.csv" that is the text between the dot in "v1.2" and the dot before "csv", which
// is "2\\data".
TEST(DefaultExtension, TakesTheTextBetweenTheFirstDotAndTheNext) {
    struct {
        const char* name;
        bool found;
        const char* extension;
    } cases[] = {
        {"report.txt", true, "txt"},
        {"archive.tar.gz", true, "tar"},
        {"README", false, ""},
        {"", false, ""},
        {"notes..txt", true, ""},
        {"name.", true, ""},
        {".profile", true, "profile"},
        // The whole text counts, directory names included.
        {"C:\\my.dir\\file", true, "dir\\file"},
        {"C:\\v1.2\\data.csv", true, "2\\data"},
    };
    for (const auto& c : cases) {
        // Pre-filled with "junk" so the not-found cases prove the function writes an empty string
        // even when it returns false.
        char extension[default_extension_size] = "junk";
        EXPECT_EQ(default_extension(c.name, std::strlen(c.name), extension, sizeof extension), c.found) << c.name;
        EXPECT_STREQ(extension, c.extension) << c.name;
    }
}

// The length argument bounds the scan: "a.bc" with length 3 sees only "a.b" and yields "b", and
// "ab.c" with length 2 has no dot.
TEST(DefaultExtension, StopsAtTheGivenLengthAndCutsToTheArea) {
    char extension[default_extension_size];
    EXPECT_TRUE(default_extension("a.bc", 3, extension, sizeof extension));
    EXPECT_STREQ(extension, "b");
    EXPECT_FALSE(default_extension("ab.c", 2, extension, sizeof extension));

    // 300 'e's between the two dots are cut to the 255 characters the area holds before its
    // terminator.
    std::string name = "x." + std::string(300, 'e') + ".y";
    EXPECT_TRUE(default_extension(name.c_str(), name.size(), extension, sizeof extension));
    EXPECT_EQ(std::string(extension), std::string(255, 'e'));
    // With no second dot the extension runs to the end and exactly fills the area.
    std::string exact = "x." + std::string(255, 'e');
    EXPECT_TRUE(default_extension(exact.c_str(), exact.size(), extension, sizeof extension));
    EXPECT_EQ(std::string(extension), std::string(255, 'e'));
}

TEST_F(ShellHelpersTest, SaveDialogGetsTheRecordAndItsResultComesBack) {
    struct {
        const char* initial_directory;
        const char* proposed;
        int result;
        const char* call;
    } cases[] = {
        {"C:\\out", "report.txt", 1,
         "save_file_dialog instance=0x400000 owner=0x20 directory=C:\\out file=report.txt size=260 extension=txt"},
        {"", "report.tar.gz", 0,
         "save_file_dialog instance=0x400000 owner=0x20 directory=<none> file=report.tar.gz size=260 extension=tar"},
        {nullptr, "README", 0,
         "save_file_dialog instance=0x400000 owner=0x20 directory=<none> file=README size=260 extension=<none>"},
        {nullptr, "a..b", 1,
         "save_file_dialog instance=0x400000 owner=0x20 directory=<none> file=a..b size=260 extension="},
    };
    for (const auto& c : cases) {
        shell.calls.clear();
        // The recorder returns this value as the dialog result, so both success and failure flow
        // through.
        shell.dialog_result = c.result;
        char file[260];
        std::strcpy(file, c.proposed);
        EXPECT_EQ(choose_save_file(window(0x400000), window(0x20), c.initial_directory, file, sizeof file), c.result);
        EXPECT_EQ(shell.calls, std::vector<std::string>{c.call});
    }
}

// Shows that a long extension is cut to 255 characters in the dialog call.
TEST_F(ShellHelpersTest, SaveDialogCutsALongExtensionAndAnUnterminatedName) {
    std::string name = "x." + std::string(400, 'e');
    std::vector<char> file(name.begin(), name.end());
    file.push_back('\0');
    choose_save_file(nullptr, nullptr, nullptr, file.data(), static_cast<std::uint32_t>(file.size()));
    ASSERT_EQ(shell.calls.size(), 1u);
    std::string call = shell.calls[0];
    EXPECT_EQ(call.substr(call.find(" extension=")), " extension=" + std::string(255, 'e'));

    // A proposed name that fills its buffer without a terminator.
    shell.calls.clear();
    // Seven bytes with no room for a terminator: the helper terminates the name by overwriting its
    // last character, leaving "abc.de" and so extension "de".
    char full[7];
    std::memcpy(full, "abc.def", 7);
    choose_save_file(nullptr, nullptr, nullptr, full, sizeof full);
    EXPECT_STREQ(full, "abc.de");
    EXPECT_EQ(shell.calls, std::vector<std::string>{
        "save_file_dialog instance=0x0 owner=0x0 directory=<none> file=abc.de size=7 extension=de"});
}

// No recorder is installed here, so the native path returns 0 and leaves the proposed name
// untouched.
TEST(SaveDialog, FailsNatively) {
    char file[32] = "report.txt";
    EXPECT_EQ(choose_save_file(nullptr, nullptr, "", file, sizeof file), 0);
    EXPECT_STREQ(file, "report.txt");
}

// Only a backslash separates. Forward slashes and a drive colon do not, and a trailing backslash
// yields a pointer to the terminator.
TEST(FileNamePart, PointsBehindTheLastBackslash) {
    struct {
        const char* path;
        std::size_t offset;
    } cases[] = {
        {"C:\\dir\\file.txt", 7},
        {"\\\\server\\share\\doc", 15},
        {"file.txt", 0},
        {"C:\\dir\\", 7},
        {"", 0},
        {"C:/dir/file.txt", 0},
        {"C:file.txt", 0},
        {"\\", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_part(c.path), c.path + c.offset) << c.path;
        std::string copy = c.path;
        // Checked again on a writable copy, so the returned pointer must lie inside whichever
        // buffer was passed.
        EXPECT_EQ(file_name_part(&copy[0]), &copy[0] + c.offset) << c.path;
    }
}

// The first window is raised and made foreground before focus goes to the second, and the recorded
// order must match.
TEST_F(ShellHelpersTest, FocusBringsTheFirstWindowForwardThenFocusesTheSecond) {
    std::vector<std::string> calls;
    os::posix::record_window_calls(&calls);
    focus_window(window(0x10), window(0x20));
    os::posix::record_window_calls(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"bring_window_to_top 0x10", "set_foreground_window 0x10",
                                                      "set_focus 0x20"}));
}

// Codes 0, 2, 3, 5, 8, 11 and 26 to 32 have text. Every other value tried returns null, including
// 12 to 25, 33 and up, and negatives.
TEST(ShellOpenErrorText, NamesTheListedFailuresOnly) {
    struct {
        std::intptr_t result;
        const char* text;
    } listed[] = {
        {0, "The operating system is out of memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied access to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred."},
        {27, "The filename association is incomplete or invalid."},
        {28, "The DDE transaction could not be completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
        {31, "There is no application associated with the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
    };
    for (const auto& c : listed) {
        ASSERT_NE(shell_open_error_text(c.result), nullptr) << c.result;
        EXPECT_STREQ(shell_open_error_text(c.result), c.text) << c.result;
    }
    // The range 12 to 25 is added in a loop below rather than listed.
    std::vector<std::intptr_t> silent = {1, 4, 6, 7, 9, 10, 33, 42, -1};
    for (std::intptr_t r = 12; r <= 25; ++r) silent.push_back(r);
    for (std::intptr_t r : silent) EXPECT_EQ(shell_open_error_text(r), nullptr) << r;
}

// Each result the error-text table knows becomes exactly one error box with no owner. Results it
// does not know show nothing.
TEST_F(ShellHelpersTest, ShellOpenShowsTheFailureInAnErrorBox) {
    struct {
        std::intptr_t result;
        const char* shown;  // null: no box
    } cases[] = {
        {2, "The specified file was not found."},
        {0, "The operating system is out of memory or resources."},
        {32, "The specified dynamic-link library was not found."},
        {1, nullptr},
        {33, nullptr},
        {42, nullptr},
    };
    for (const auto& c : cases) {
        shell.calls.clear();
        boxes.clear();
        shell.open_result = c.result;
        // The "%s" in the path checks that it reaches the shell call literally and is never used
        // as a format.
        shell_open("C:\\docs\\100%s.txt");
        EXPECT_EQ(shell.calls, std::vector<std::string>{"shell_execute_open C:\\docs\\100%s.txt"});
        if (c.shown == nullptr) {
            EXPECT_TRUE(boxes.empty()) << c.result;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.result;
        EXPECT_EQ(boxes[0].text, c.shown);
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].flags, 0x10010u);
        EXPECT_EQ(boxes[0].owner, nullptr);
    }
}

// Arguments are formatted once, so the "%" inside "100%" stays as it is. No prefix or line end is
// added. Text of 8191 characters passes whole, and 9000 characters are cut to 8191.
TEST_F(ShellHelpersTest, DebugTraceFormatsWithoutPrefixOrLineEndAndCutsAt8191) {
    debug_trace("value %d of %s", 7, "100%");
    debug_trace("%s", std::string(8191, 't').c_str());
    debug_trace("%s", std::string(9000, 'u').c_str());
    ASSERT_EQ(shell.calls.size(), 3u);
    EXPECT_EQ(shell.calls[0], "debug_output value 7 of 100%");
    EXPECT_EQ(shell.calls[1], "debug_output " + std::string(8191, 't'));
    EXPECT_EQ(shell.calls[2], "debug_output " + std::string(8191, 'u'));
}

TEST_F(ShellHelpersTest, ClipboardIsAbsentNatively) {
    EXPECT_EQ(get_clipboard_text(), nullptr);
    set_clipboard_text(nullptr);
    EXPECT_TRUE(boxes.empty());
    set_clipboard_text("");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot put text into clipboard!");
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].flags, 0x10010u);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"clipboard_text", "replace_clipboard_text <none>",
                                                      "replace_clipboard_text "}));
}

}  // namespace
