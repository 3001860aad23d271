#include "launcher/run_main.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/output_capture.h"
#include "os/posix/hooks.h"
#include "tests/unit/fake_jni.h"
#include "tests/unit/temp_tree.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;

void load_messages() {
    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        config.set_message(id, load_resource_string(id));
}

class RunMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        load_messages();
        config.main_class = "org/example/Main";
        config.min_java_version_number = 0x00010005;
        saved_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(saved_);
        reset_launcher_state();
    }

    // Runs the call with `given` against `jvm`; returns the result and the messages.
    bool run(fake_jni&, std::vector<std::string> given, bool stopper, std::string* messages = nullptr) {
        std::vector<char*> argv;
        for (std::string& s : given) argv.push_back(s.data());
        testing::internal::CaptureStderr();
        bool result = run_main_class(static_cast<std::int32_t>(argv.size()), argv.data(), stopper);
        std::string err = testing::internal::GetCapturedStderr();
        if (messages != nullptr) *messages = err;
        return result;
    }

private:
    fs::path saved_;
};

TEST_F(RunMainTest, StaticItemsComeFirstAndApplicationArgumentsOnlyWhenNoneAreGiven) {
    struct row {
        const char* name;
        const char* static_arguments;
        const char* app_arguments;
        std::vector<std::string> given;
        bool stopper;
        std::vector<std::string> expected;
    };
    const std::vector<row> rows = {
        {"nothing at all", "", "", {}, false, {}},
        {"static words and a given one", "-a \"b c\"", "app", {"given"}, false, {"-a", "b c", "given"}},
        {"given ones replace the application's", "", "x y", {"one", "two words"}, false, {"one", "two words"}},
        {"application arguments when none given", "s", "x \"y z\"", {}, false, {"s", "x", "y z"}},
        {"stop call without stop arguments", "s", "app", {}, true, {"s", "app"}},
        {"stop call with stop arguments", "", "app", {"stop", "now"}, true, {"stop", "now"}},
        {"empty given text still counts", "", "app", {""}, false, {""}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        config.static_arguments = c.static_arguments;
        config.app_arguments = c.app_arguments;
        fake_jni jvm;
        std::string messages;
        EXPECT_TRUE(run(jvm, c.given, c.stopper, &messages)) << messages;
        ASSERT_EQ(jvm.main_calls.size(), 1u);
        EXPECT_EQ(jvm.main_calls[0], c.expected);
        EXPECT_EQ(jvm.described, 0);
    }
}

TEST_F(RunMainTest, NormalCallSetsPropertiesThenCallsMainOfTheMainClass) {
    fake_jni jvm;
    ASSERT_TRUE(run(jvm, {"a"}, false));
    ASSERT_GE(jvm.calls.size(), 7u);
    std::vector<std::string> tail(jvm.calls.end() - 7, jvm.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "FindClass org/example/Main",
                        "GetStaticMethodID org/example/Main.main ([Ljava/lang/String;)V",
                        "FindClass java/lang/String",
                        "NewObjectArray 1 java/lang/String",
                        "NewString",
                        "SetObjectArrayElement 0",
                        "CallStaticVoidMethod org/example/Main.main",
                    }));
    auto main_at = std::find(jvm.calls.begin(), jvm.calls.end(), "FindClass org/example/Main");
    auto property_at = std::find_if(jvm.calls.begin(), jvm.calls.end(),
                                    [](const std::string& c) { return c.rfind("CallStaticObjectMethod", 0) == 0; });
    EXPECT_LT(property_at, main_at);
    EXPECT_EQ(jvm.attached, 0);
    EXPECT_EQ(jvm.detached, 0);
}

// Asked once everything before main is done (the class is loaded and its
// initialisers have run): a no leaves main uncalled, and is no failure.
TEST_F(RunMainTest, MainIsCalledOnlyWhenTheLastQuestionAllowsIt) {
    config.app_arguments = "a";
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        fake_jni jvm;
        static std::vector<std::string>* seen;
        seen = &jvm.calls;
        static std::vector<std::string> calls_when_asked;
        bool (*const allow)() = [] { calls_when_asked = *seen; return true; };
        bool (*const refuse)() = [] { calls_when_asked = *seen; return false; };
        EXPECT_TRUE(run_main_class(0, nullptr, false, allowed ? allow : refuse));
        EXPECT_EQ(calls_when_asked.back(), "SetObjectArrayElement 0");
        EXPECT_EQ(jvm.main_calls.size(), allowed ? 1u : 0u);
    }
}

TEST_F(RunMainTest, FailuresAreReportedWithTheirMessages) {
    struct row {
        const char* missing_class;
        const char* missing_method;
        const char* throwing;
        const char* message;
    };
    const std::vector<row> rows = {
        {"org/example/Main", nullptr, nullptr, "Error locating class: org/example/Main"},
        {nullptr, "org/example/Main.main", nullptr, "Error locating method: main(java/lang/String[])"},
        {"java/lang/String", nullptr, nullptr, "Error instantiating object: java/lang/String[]"},
        {nullptr, nullptr, "org/example/Main.main", "Error invoking method: main(java/lang/String[])"},
    };
    for (bool stopper : {false, true}) {
        for (const row& c : rows) {
            SCOPED_TRACE(std::string(c.message) + (stopper ? " (stop call)" : ""));
            fake_jni jvm;
            if (c.missing_class) jvm.missing_classes.insert(c.missing_class);
            if (c.missing_method) jvm.missing_methods.insert(c.missing_method);
            if (c.throwing) jvm.throwing_static_calls.insert(c.throwing);
            std::string messages;
            EXPECT_FALSE(run(jvm, {"x"}, stopper, &messages));
            EXPECT_EQ(messages, std::string(c.message) + "\n");
            // The exception was printed before the report, once.
            EXPECT_EQ(jvm.described, 1);
            // A stop call detaches whatever happened.
            EXPECT_EQ(jvm.detached, stopper ? 1 : 0);
        }
    }
}

TEST_F(RunMainTest, StopCallAttachesUnderItsOwnNameAndDetaches) {
    config.min_java_version_number = 0x00010005;
    fake_jni jvm;
    ASSERT_TRUE(run(jvm, {"stop"}, true));
    EXPECT_EQ(jvm.last_attach.version, 0x00010005);
    EXPECT_EQ(jvm.last_attach_name, "Kestrin stopper thread");
    EXPECT_EQ(jvm.last_attach.group, nullptr);
    EXPECT_EQ(jvm.calls.front(), "AttachCurrentThread");
    EXPECT_EQ(jvm.calls.back(), "DetachCurrentThread");
    // The stop call sets properties again but leaves the streams alone.
    EXPECT_EQ(std::count_if(jvm.calls.begin(), jvm.calls.end(),
                            [](const std::string& c) { return c.find("FileOutputStream") != std::string::npos; }),
              0);
    EXPECT_EQ(jvm.properties.front().rfind("user.dir=", 0), 0u);
    EXPECT_EQ(jvm.main_calls, (std::vector<std::vector<std::string>>{{"stop"}}));
}

TEST_F(RunMainTest, FailedAttachHasNothingToDetach) {
    fake_jni jvm;
    jvm.attach_result = JNI_ERR;
    std::string messages;
    EXPECT_FALSE(run(jvm, {}, true, &messages));
    EXPECT_EQ(messages, "Unable to attach thread to the JVM.\n");
    EXPECT_EQ(jvm.calls, std::vector<std::string>{"AttachCurrentThread"});

    testing::internal::CaptureStderr();
    EXPECT_FALSE(stop_via_system_exit());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to attach thread to the JVM.\n");
    EXPECT_EQ(jvm.detached, 0);
}

// A stop call enters only a JVM that exists: before it exists the call fails
// as a refused attach does; once it has ended nothing is left to stop, and
// nothing is said. While the teardown waits for the application's threads a
// stop call still enters, and one that the runtime refuses then has failed:
// only our own record says that the JVM has ended.
TEST_F(RunMainTest, StopCallsEnterOnlyARunningJvm) {
    bool (*const stops[])() = {[] { return run_main_class(0, nullptr, true); }, stop_via_system_exit};
    for (auto stop : stops) {
        fake_jni jvm;
        reset_java_vm_lifetime();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(stop());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to attach thread to the JVM.\n");

        mark_java_vm_running();
        EXPECT_EQ(destroy_java_vm(), 0);
        EXPECT_EQ(java_vm_lifetime(), jvm_lifetime::gone);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(stop());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(java_vm_ended_with_this_thread_inside());
        EXPECT_EQ(jvm.calls, (std::vector<std::string>{"DetachCurrentThread", "DestroyJavaVM"}));

        jvm.calls.clear();
        jvm.attach_result = JNI_ERR;
        jvm.on_destroy = [&] {
            testing::internal::CaptureStderr();
            EXPECT_FALSE(stop());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to attach thread to the JVM.\n");
            EXPECT_FALSE(java_vm_ended_with_this_thread_inside());
        };
        mark_java_vm_running();
        EXPECT_EQ(destroy_java_vm(), 0);
        EXPECT_EQ(jvm.calls, (std::vector<std::string>{"DetachCurrentThread", "DestroyJavaVM", "AttachCurrentThread"}));
    }
}

// A thread inside the JVM when it ends is counted out once: by the end
// (which reports it), and it learns so on its way out; one that came out
// before the end is not. A refused attach in the runtime's last moments is
// one that the end found inside, with nothing left to stop.
TEST_F(RunMainTest, ThreadsInsideWhenTheJvmEndsAreCountedOutOnce) {
    fake_jni jvm;
    JavaVMAttachArgs args{JNI_VERSION_1_2, nullptr, nullptr};
    JNIEnv* early = nullptr;
    JNIEnv* late = nullptr;
    ASSERT_EQ(enter_java_vm(&early, &args), jvm_entry::attached);
    leave_java_vm();
    EXPECT_FALSE(java_vm_ended_with_this_thread_inside());
    ASSERT_EQ(enter_java_vm(&late, &args), jvm_entry::attached);
    EXPECT_EQ(destroy_java_vm(), 1);
    leave_java_vm();
    EXPECT_TRUE(java_vm_ended_with_this_thread_inside());
    EXPECT_EQ(enter_java_vm(&late, &args), jvm_entry::gone);
    EXPECT_FALSE(java_vm_ended_with_this_thread_inside());

    fake_jni again;
    again.attach_result = JNI_ERR;
    again.on_call = [](const std::string& call) {
        // The JVM ends while the runtime still holds the attach.
        if (call == "AttachCurrentThread") {
            EXPECT_EQ(destroy_java_vm(), 1);
        }
    };
    testing::internal::CaptureStderr();
    EXPECT_TRUE(stop_via_system_exit());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(java_vm_ended_with_this_thread_inside());
}

// The runtime's library is unloaded only once the last stopper has come
// back out of it, even when its teardown began while one was inside.
TEST_F(RunMainTest, RuntimeIsUnloadedAfterTheLastThreadInsideHasLeft) {
    fake_jni jvm;
    java_vm.jvm_library = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(java_vm.jvm_library, nullptr);
    JavaVMAttachArgs args{JNI_VERSION_1_2, nullptr, nullptr};
    JNIEnv* first = nullptr;
    JNIEnv* second = nullptr;
    ASSERT_EQ(enter_java_vm(&first, &args), jvm_entry::attached);
    ASSERT_EQ(enter_java_vm(&second, &args), jvm_entry::attached);
    int freed = os::posix::freed_libraries();
    EXPECT_EQ(destroy_java_vm(), 2);
    EXPECT_EQ(enter_java_vm(&first, &args), jvm_entry::gone);
    leave_java_vm();
    EXPECT_EQ(os::posix::freed_libraries(), freed);
    leave_java_vm();
    EXPECT_EQ(os::posix::freed_libraries(), freed + 1);

    // Nobody inside: at once.
    fake_jni again;
    destroy_java_vm();
    EXPECT_EQ(os::posix::freed_libraries(), freed + 2);
    java_vm.jvm_library = nullptr;
}

TEST_F(RunMainTest, StopViaSystemExit) {
    struct row {
        const char* missing_class;
        const char* missing_method;
        const char* throwing;
        bool result;
        const char* message;
    };
    const std::vector<row> rows = {
        {nullptr, nullptr, nullptr, true, ""},
        {"java/lang/System", nullptr, nullptr, false, "Error locating class: java/lang/System\n"},
        {nullptr, "java/lang/System.exit", nullptr, false, "Error locating method: exit(int)\n"},
        {nullptr, nullptr, "java/lang/System.exit", false, "Error invoking method: exit(int)\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.message);
        fake_jni jvm;
        if (c.missing_class) jvm.missing_classes.insert(c.missing_class);
        if (c.missing_method) jvm.missing_methods.insert(c.missing_method);
        if (c.throwing) jvm.throwing_static_calls.insert(c.throwing);
        testing::internal::CaptureStderr();
        EXPECT_EQ(stop_via_system_exit(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(jvm.last_attach_name, "Kestrin stopper thread");
        EXPECT_EQ(jvm.calls.back(), "DetachCurrentThread");
        if (c.result) {
            EXPECT_NE(std::find(jvm.calls.begin(), jvm.calls.end(), "CallStaticVoidMethod java/lang/System.exit 0"),
                      jvm.calls.end());
        }
    }
}

TEST_F(RunMainTest, WorkingDirectoryBeforeTheStreamsAndProperties) {
    temp_tree tree;
    std::string start = tree.dir("start");
    config.startup_directory = start;
    config.working_directory = tree.path("work-never-used");
    config.restore_startup_directory = true;
    {
        fake_jni jvm;
        ASSERT_TRUE(run(jvm, {}, false));
        EXPECT_EQ(jvm.properties.front(), "user.dir=" + start);
    }
    // A working directory that does not exist ends the call before any JNI call.
    config.restore_startup_directory = false;
    fake_jni jvm;
    std::string messages;
    EXPECT_FALSE(run(jvm, {}, false, &messages));
    EXPECT_EQ(messages.rfind("Error accessing file/directory: " + config.working_directory, 0), 0u) << messages;
    EXPECT_TRUE(jvm.calls.empty());
    // With the early flag the directory was applied before; nothing changes here.
    config.early_working_directory = true;
    fake_jni early;
    EXPECT_TRUE(run(early, {}, false));
    EXPECT_EQ(early.properties.front(), "user.dir=" + start);
}

TEST_F(RunMainTest, OnlyTheLogOffEventIsHandled) {
    const std::vector<std::pair<std::uint32_t, bool>> rows = {{0, false}, {1, false}, {2, false},
                                                              {5, true},  {6, false}, {0xFFFFFFFF, false}};
    for (const auto& [event, handled] : rows) EXPECT_EQ(console_ctrl_handler(event), handled) << event;
}

}  // namespace
