#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/jvm.h"
#include "launcher/output_capture.h"
#include "launcher/service_state.h"
#include "os/service.h"
#include "tests/unit/test_support.h"

namespace {

// The hook as the runtime calls it, with a variable argument list.
int runtime_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = jvm_vfprintf_hook(stderr, format, args);
    va_end(args);
    return result;
}

std::string captured() {
    return std::string(output_buffer.captured_text, static_cast<std::size_t>(output_buffer.captured_length));
}

void clear_captured() {
    os::enter_lock(&output_buffer.output_lock);
    output_buffer.captured_length = 0;
    output_buffer.captured_text[0] = '\0';
    os::leave_lock(&output_buffer.output_lock);
}

void load_messages() {
    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        config.set_message(id, load_resource_string(id));
}

class JvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        java_vm = java_vm_state{};
        initialize_output_lock();
        clear_captured();
    }
};

TEST(RuntimeDirectoryTest, JoinsRelativePathsAndClimbsToTheBinDirectory) {
    struct {
        const char* runtime_path;
        const char* expected;
    } cases[] = {
        {"C:\\Java\\jre\\bin\\client\\jvm.dll", "C:\\Java\\jre\\bin\\client\\jvm.dll\\..\\..\\"},
        {"jre/bin/client/jvm.dll", "D:\\app\\jre\\bin\\client\\jvm.dll\\..\\..\\"},
        {"C:/Java/jre/bin/server/jvm.dll", "C:\\Java\\jre\\bin\\server\\jvm.dll\\..\\..\\"},
        {"\\\\server\\share\\jvm.dll", "\\\\server\\share\\jvm.dll\\..\\..\\"},
        {"\\jre\\bin\\jvm.dll", "\\jre\\bin\\jvm.dll\\..\\..\\"},
        {"j", "j\\..\\..\\"},
        // A drive-relative path counts as absolute: the drive's own directory applies.
        {"C:jre\\bin\\jvm.dll", "C:jre\\bin\\jvm.dll\\..\\..\\"},
        {"/jre/bin/jvm.dll", "D:\\app\\\\jre\\bin\\jvm.dll\\..\\..\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runtime_directory("D:\\app", c.runtime_path, '\\'), c.expected) << c.runtime_path;
    // Natively the separator is '/', and a leading one is absolute.
    EXPECT_EQ(runtime_directory("/home/app", "/usr/lib/jvm/lib/server/libjvm.so", '/'),
              "/usr/lib/jvm/lib/server/libjvm.so/../../");
    EXPECT_EQ(runtime_directory("/home/app", "jre/lib/server/libjvm.so", '/'),
              "/home/app/jre/lib/server/libjvm.so/../../");
}

TEST_F(JvmTest, RelativeRuntimeIsLoadedFromTheDirectoryOfBefore) {
    // The runtime's directory is current during the load: a relative path
    // is joined to the directory it was found from, its slashes kept.
    EXPECT_EQ(runtime_load_path("D:\\app", "jre/bin/client/jvm.dll", '\\'), "D:\\app\\jre/bin/client/jvm.dll");
    EXPECT_EQ(runtime_load_path("D:\\app", "C:\\Java\\jvm.dll", '\\'), "C:\\Java\\jvm.dll");
    EXPECT_EQ(runtime_load_path("D:\\app", "\\jre\\jvm.dll", '\\'), "\\jre\\jvm.dll");
    EXPECT_EQ(runtime_load_path("D:\\app", "j", '\\'), "j");
    EXPECT_EQ(runtime_load_path("/home/app", "jre/lib/server/libjvm.so", '/'), "/home/app/jre/lib/server/libjvm.so");
}

TEST_F(JvmTest, OptionArrayHoldsTheHooksThenTheWords) {
    const char* text = "-Xmx512m -Dfile.encoding=UTF-8 \"-Djava.class.path=a b.jar;c.jar\"";
    jvm_option_array plain = build_jvm_options(text, false);
    ASSERT_EQ(plain.count, 3);
    EXPECT_STREQ(plain.options[0].optionString, "-Xmx512m");
    EXPECT_STREQ(plain.options[1].optionString, "-Dfile.encoding=UTF-8");
    EXPECT_STREQ(plain.options[2].optionString, "-Djava.class.path=a b.jar;c.jar");
    for (jint i = 0; i < plain.count; ++i) EXPECT_EQ(plain.options[i].extraInfo, nullptr);

    jvm_option_array hooked = build_jvm_options(text, true);
    ASSERT_EQ(hooked.count, 6);
    // First, so that the runtime's complaints about the words reach them.
    EXPECT_STREQ(hooked.options[0].optionString, "vfprintf");
    EXPECT_EQ(hooked.options[0].extraInfo, reinterpret_cast<void*>(jvm_vfprintf_hook));
    EXPECT_STREQ(hooked.options[1].optionString, "abort");
    EXPECT_EQ(hooked.options[1].extraInfo, reinterpret_cast<void*>(jvm_abort_hook));
    EXPECT_STREQ(hooked.options[2].optionString, "exit");
    EXPECT_EQ(hooked.options[2].extraInfo, reinterpret_cast<void*>(jvm_exit_hook));
    for (jint i = 0; i < 3; ++i) EXPECT_STREQ(hooked.options[3 + i].optionString, plain.options[i].optionString);
    for (jint i = 3; i < hooked.count; ++i) EXPECT_EQ(hooked.options[i].extraInfo, nullptr);

    // A text of no words: no options, or the hooks alone.
    jvm_option_array empty = build_jvm_options("", false);
    EXPECT_EQ(empty.count, 0);
    EXPECT_NE(empty.options, nullptr);
    jvm_option_array hooks_only = build_jvm_options("", true);
    ASSERT_EQ(hooks_only.count, 3);
    EXPECT_STREQ(hooks_only.options[0].optionString, "vfprintf");
    for (jvm_option_array* a : {&plain, &hooked, &empty, &hooks_only}) std::free(a->options);
}

TEST_F(JvmTest, RuntimeTextGetsACarriageReturnBeforeEveryLineFeed) {
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"word\n", "word\r\n"},
        {"already\r\n", "already\r\r\n"},
        {"\n\nx", "\r\n\r\nx"},
        {"no line end", "no line end"},
    };
    for (const auto& c : cases) {
        clear_captured();
        EXPECT_EQ(runtime_print("%s", c.text), static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(captured(), c.expected) << c.text;
    }
    clear_captured();
    EXPECT_EQ(runtime_print("Unrecognized option: %s\n", "-Xfoo"), 27);
    EXPECT_EQ(captured(), "Unrecognized option: -Xfoo\r\n");
}

TEST_F(JvmTest, LongRuntimeTextIsCutAndAnsweredNegative) {
    std::string long_text(5000, 'x');
    EXPECT_LT(runtime_print("%s", long_text.c_str()), 0);
    EXPECT_EQ(captured(), std::string(4095, 'x'));
    // The cut comes before the conversion: 4095 line feeds become 8190 bytes.
    clear_captured();
    std::string feeds(5000, '\n');
    EXPECT_LT(runtime_print("%s", feeds.c_str()), 0);
    std::string expected;
    for (int i = 0; i < 4095; ++i) expected += "\r\n";
    EXPECT_EQ(captured(), expected);
    // Exactly 4095 characters fit.
    clear_captured();
    EXPECT_EQ(runtime_print("%s", std::string(4095, 'y').c_str()), 4095);
}

TEST_F(JvmTest, OnWindows9xTheRuntimeTextGoesToStandardErrorUnchanged) {
    config.windows_9x = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_print("%s", "100% done %s\n"), 13);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "100% done %s\n");
    EXPECT_EQ(captured(), "");
}

TEST_F(JvmTest, EachRuntimeTextCostsATenthOfASecond) {
    auto start = std::chrono::steady_clock::now();
    runtime_print("%s", "a\n");
    runtime_print("%s", "b\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

using JvmHookDeathTest = JvmTest;

TEST_F(JvmHookDeathTest, ExitHookEndsTheProcessWithTheStatus) {
    config.launch_kind = launch_kind_windowed;
    EXPECT_EXIT(jvm_exit_hook(3), ::testing::ExitedWithCode(3), "");
    config.launch_kind = launch_kind_console;
    EXPECT_EXIT(jvm_exit_hook(0), ::testing::ExitedWithCode(0), "");
}

// In service mode an ending hook lets the main routine report first: it
// signals the stop event and waits for main_finished. An abort or a
// non-zero status makes that report the failure report; so does a run that
// had failed before.
TEST_F(JvmHookDeathTest, EndingHooksWaitForTheServiceFinalReport) {
    auto service_run = [](bool succeeded, bool finished, void (*end)()) {
        config.service_mode = true;
        service_state.stop_event = os::create_auto_reset_event();
        set_run_succeeded(succeeded);
        service_state.main_finished = finished;
        // The waiter waits for the event itself, with no limit: when the
        // hook never signals, the process ends without its line.
        std::thread([] {
            if (!wait_for_stop_event()) return;
            // A hook that did not wait would end the process meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fprintf(stderr, "final report run_succeeded=%d\n", run_has_succeeded() ? 1 : 0);
            mark_main_finished();
        }).detach();
        end();
    };
    auto exit_0 = [] { jvm_exit_hook(0); };
    auto exit_4 = [] { jvm_exit_hook(4); };
    auto abort_end = [] { jvm_abort_hook(); };
    EXPECT_EXIT(service_run(true, false, exit_0), ::testing::ExitedWithCode(0), "final report run_succeeded=1\n$");
    EXPECT_EXIT(service_run(true, false, exit_4), ::testing::ExitedWithCode(4), "final report run_succeeded=0\n$");
    EXPECT_EXIT(service_run(false, false, exit_0), ::testing::ExitedWithCode(0), "final report run_succeeded=0\n$");
    EXPECT_DEATH(service_run(true, false, abort_end), "final report run_succeeded=0\n$");
    // Already finished: no wait for a report that will not come again (the
    // signalled waiter may still get to say what it does before the
    // process ends).
    EXPECT_EXIT(service_run(true, true, exit_4), ::testing::ExitedWithCode(4), "^(final report run_succeeded=0\n)?$");
}

TEST_F(JvmHookDeathTest, AbortHookReportsThenAborts) {
    EXPECT_DEATH(jvm_abort_hook(), "JVM has aborted due to an internal error.");
}

TEST_F(JvmTest, CreationFailuresAreReported) {
    load_messages();
    temp_directory dir;
    dir.write("jvm.dll", "MZ not a library");
    config.jre_search_order = "0";
    struct {
        std::string path_list;
        std::string expected;
    } cases[] = {
        {dir.path() + "/missing.so", "Unable to locate suitable Java Runtime Environment on this machine.\n"},
        {dir.path() + "/jvm.dll", "Unable to load JVM: " + dir.path() + "/jvm.dll\n"},
        // A library that is not a Java runtime.
        {"/lib/x86_64-linux-gnu/libm.so.6", "Unable to locate JNI interfaces in /lib/x86_64-linux-gnu/libm.so.6\n"},
    };
    for (const auto& c : cases) {
        config.jvm_path_list = c.path_list;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(create_java_vm()) << c.path_list;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(java_vm.vm, nullptr);
    }
}

TEST_F(JvmTest, LoadKeepsTheCurrentDirectory) {
    load_messages();
    temp_directory dir;
    dir.enter();
    dir.write("jvm.dll", "MZ");
    config.jre_search_order = "0";
    config.jvm_path_list = "/lib/x86_64-linux-gnu/libm.so.6";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(create_java_vm());
    ::testing::internal::GetCapturedStderr();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(std::string(here), dir.path());
    EXPECT_FALSE(config.windows_9x);
}

}  // namespace
