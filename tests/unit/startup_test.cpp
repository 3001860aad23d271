/*
 * Tests the launcher's start-up steps: how apply_working_directory chooses among the start-up
 * directory, a configured working directory and the current one, its report for a missing
 * directory, recording the start-up directory, entering the executable's directory, the cleanup
 * switch and cutting a path to its directory. Each test starts from a reset global config, a set
 * access-error message and a fresh temporary directory that is made current and recorded as the
 * start-up directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/launch.h"
#include "launcher/startup.h"
#include "tests/unit/test_support.h"

class StartupTest : public ::testing::Test {
protected:
    // The message template is set because the missing-directory test compares its expanded text,
    // and the directory is entered before being recorded so the start-up directory matches the
    // current one.
    void SetUp() override {
        reset_launcher_state();
        config.set_message(msg_access_error, "Error accessing file/directory: %s");
        dir.enter();
        config.startup_directory = dir.path();
    }
    void TearDown() override { reset_launcher_state(); }
    // Gives an empty string when getcwd fails, so a comparison fails instead of reading an unset
    // buffer.
    static std::string current() {
        char buf[4096];
        return getcwd(buf, sizeof buf) != nullptr ? buf : "";
    }
    temp_directory dir;
};

// Every case starts in "/", so an expected "/" means the current directory was left as it was;
// with early false and restore true the start-up directory wins over a set working directory.
TEST_F(StartupTest, WorkingDirectoryFollowsTheTwoFlags) {
    std::string work = dir.path() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    struct {
        bool early, restore;
        std::string working;
        std::string expected;
    } cases[] = {
        {false, true, work, dir.path()},   // the delivered flags: back to the start-up directory
        {false, false, work, work},
        {false, false, "", "/"},           // nothing asked: the current one stays
        {true, true, work, work},
        {true, false, "", "/"},
    };
    for (auto& c : cases) {
        // Resetting before each case keeps one case's directory change from deciding the next.
        ASSERT_EQ(chdir("/"), 0);
        config.early_working_directory = c.early;
        config.restore_startup_directory = c.restore;
        config.working_directory = c.working;
        EXPECT_TRUE(apply_working_directory(c.early));
        EXPECT_EQ(current(), c.expected) << c.early << c.restore << c.working;
    }
}

TEST_F(StartupTest, MissingWorkingDirectoryIsReportedWithItsName) {
    config.restore_startup_directory = false;
    config.working_directory = dir.path() + "/missing";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_working_directory(false));
    std::string err = testing::internal::GetCapturedStderr();
    // rfind at position 0 is a prefix test: the path fills the %s, then a blank line and "Reason:
    // " come before system text that is not compared.
    EXPECT_EQ(err.rfind("Error accessing file/directory: " + dir.path() + "/missing\n\nReason: ", 0), 0u) << err;
}

TEST_F(StartupTest, StartupAndExecutableDirectories) {
    ASSERT_TRUE(save_startup_directory());
    EXPECT_EQ(config.startup_directory, current());
    ASSERT_TRUE(enter_executable_directory());
    char exe[4096];
    // readlink writes no terminator, so the length n builds the string and one byte stays spare.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string path(exe, static_cast<std::size_t>(n));
    EXPECT_EQ(current(), path.substr(0, path.rfind('/')));
}

TEST_F(StartupTest, CleanupSwitchIsOnlyTheExactTwoArgumentForm) {
    // The cleanup form ends at once, before any directory changes.
    char program[] = "tessaly", sw[] = "-kqremovetemporaryjarfiles", pid[] = "1234";
    char* argv[] = {program, sw, pid, nullptr};
    ASSERT_EQ(chdir("/"), 0);
    // The switch with exactly one following argument makes the launcher return 0 without changing
    // directory or recording a first argument.
    EXPECT_EQ(launcher_main(3, argv, launch_kind_console), 0);
    EXPECT_EQ(current(), "/");
    EXPECT_FALSE(config.has_first_argument);
}

TEST_F(StartupTest, ExecutablePathCutToItsDirectory) {
    // A root keeps its separator: "C:" alone is the drive's current
    // directory, and an empty text no directory at all.
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/app/tessaly", "/opt/app"},
        {"/tessaly", "/"},
        {"C:/Tessaly.exe", "C:/"},
        {"C:/apps/Tessaly.exe", "C:/apps"},
        {"tessaly", "tessaly"},
    };
    for (auto& c : cases) {
        std::string text = c.path;
        // The cut happens in place in the string's own buffer; "tessaly" has no separator and
        // stays unchanged.
        cut_to_directory(&text[0]);
        EXPECT_STREQ(text.c_str(), c.expected) << c.path;
    }
}
