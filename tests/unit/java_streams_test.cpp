/*
 * Tests the launcher's Java stream redirection, output capture set-up and system properties
 * against a fake JNI environment that records each call as a text line, such as "NewObject
 * java/io/FileOutputStream out.log truncate". The POSIX hooks can record message boxes and events,
 * and can make pipe creation, random bytes or thread start fail. The fixture resets the global
 * launcher state before and after each test, so values set in config, output_buffer and the pipe
 * seam do not leak between tests. Most tests walk a table of rows under SCOPED_TRACE, so a failure
 * names its row.
 */
#include "launcher/java_streams.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/output_capture.h"
#include "os/java_support.h"
#include "os/posix/hooks.h"
#include "tests/unit/fake_jni.h"
#include "tests/unit/temp_tree.h"
#include "tests/unit/test_support.h"

namespace {

namespace fs = std::filesystem;

// Ids go up in steps of 16 from first_message_id to last_message_id inclusive, and each resource
// string is stored in config, so the failure texts the tests compare are present.
void load_messages() {
    for (std::uint32_t id = first_message_id; id <= last_message_id; id += 16)
        config.set_message(id, load_resource_string(id));
}

// Resetting both before and after keeps globals such as config and output_buffer from carrying one
// test's settings into the next.
class JavaStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        load_messages();
    }
    void TearDown() override { reset_launcher_state(); }
};

bool is_directory(const std::string& path) { return fs::is_directory(path); }

// prepare_output_file expands %NAME% variables, then makes a directory for each prefix that ends
// at a backslash. For "r/one\two\out.txt" that is "r/one" and "r/one\two"; the last part is the
// file and is not made. On this host those backslashes stay inside the directory names.
TEST_F(JavaStreamsTest, OutputFileDirectoriesAreMadeAtBackslashesOnly) {
    temp_tree tree;
    const std::string& r = tree.root();
    tree.dir("exists");
    // The last argument overwrites any earlier value; the variable is removed again at the end so
    // later tests see it unset.
    setenv("TESSALY_TEST_LOG_DIR", (r + "/from-variable").c_str(), 1);
    struct row {
        std::string name;
        std::string expected;
        std::vector<std::string> made;      // directories that must exist afterwards
        std::vector<std::string> not_made;  // paths that must not
    };
    const std::vector<row> rows = {
        // Two levels at backslashes: both made, the file itself is not.
        {r + "/one\\two\\out.txt", r + "/one\\two\\out.txt", {r + "/one", r + "/one\\two"}, {r + "/one\\two\\out.txt"}},
        // Forward slashes never separate here.
        {r + "/three/four/out.txt", r + "/three/four/out.txt", {}, {r + "/three"}},
        // Variables are expanded before the directories are made.
        {"%TESSALY_TEST_LOG_DIR%\\out.txt", r + "/from-variable\\out.txt", {r + "/from-variable"}, {}},
        // An existing directory is left as it is.
        {r + "/exists\\out.txt", r + "/exists\\out.txt", {r + "/exists"}, {}},
    };
    // The returned name is the expanded one, and the directories are checked only after the call,
    // one row at a time.
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prepare_output_file(c.name.c_str()), c.expected);
        for (const std::string& d : c.made) EXPECT_TRUE(is_directory(d)) << d;
        for (const std::string& p : c.not_made) EXPECT_FALSE(fs::exists(p)) << p;
    }
    unsetenv("TESSALY_TEST_LOG_DIR");
}

// An empty name and a name made only of an unset variable both expand to "", and a lone backslash
// comes back as itself. The test runs inside an empty directory so that any directory made by
// mistake would show up.
TEST_F(JavaStreamsTest, OutputFileNameThatExpandsToNothingIsEmpty) {
    temp_directory dir;
    dir.enter();
    unsetenv("TESSALY_TEST_UNSET");
    for (const char* name : {"", "%TESSALY_TEST_UNSET%", "\\"}) {
        SCOPED_TRACE(name);
        // Only the row that starts with a backslash keeps its text.
        std::string expected = name[0] == '\\' ? "\\" : "";
        EXPECT_EQ(prepare_output_file(name), expected);
    }
    // A backslash at the start names no directory.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// With a null buffer, ansi_to_utf16 answers the count of UTF-16 units needed, terminator included.
// new_java_string hands the units to the fake without the terminator. For example, "main" needs 5,
// the emoji needs a surrogate pair plus the terminator, 3, and each bad or cut-off byte becomes
// one U+FFFD.
TEST_F(JavaStreamsTest, AnsiTextsBecomeUtf16WithoutTheTerminator) {
    fake_jni jvm;
    struct row {
        const char* text;
        std::u16string units;
    };
    // The C locale of the tests reads texts as UTF-8.
    const std::vector<row> rows = {
        {"", u""},
        {"main", u"main"},
        {"x\xc3\xa9y", u"x\u00e9y"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"a\xffz", u"a\uFFFDz"},
        {"\xe2\x82", u"\uFFFD\uFFFD"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.text);
        // The count includes the terminator, hence the +1 below.
        int n = os::ansi_to_utf16(c.text, nullptr, 0);
        EXPECT_EQ(n, static_cast<int>(c.units.size()) + 1);
        jstring s = new_java_string(jvm.env(), c.text);
        ASSERT_NE(s, nullptr);
        // The fake's jstring is a pointer to its own object, which holds the units it was given.
        EXPECT_EQ(reinterpret_cast<fake_jni::object*>(s)->units, c.units);
    }
    // Too small an area converts nothing.
    std::uint16_t two[2];
    // "abc" needs 4 units; an area of 2 makes the call answer 0 rather than a partial text.
    EXPECT_EQ(os::ansi_to_utf16("abc", two, 2), 0);
    // A null text gives a null string instead of an empty one.
    EXPECT_EQ(new_java_string(jvm.env(), nullptr), nullptr);
}

// When the out and err names match byte for byte and both methods are given, one file stream
// serves both, so System.out and System.err end up as the same object. Names are compared as plain
// strings, so a change of case or a ".\" prefix opens a second stream. A null method skips its
// stream and its name is never opened; with both null no JNI call is made at all.
TEST_F(JavaStreamsTest, EqualNamesShareOnePrintStream) {
    struct row {
        const char* out_name;
        const char* out_method;
        const char* err_name;
        const char* err_method;
        int file_streams;
        bool shared;
    };
    const std::vector<row> rows = {
        {"log.txt", "setOut", "log.txt", "setErr", 1, true},
        // The same file under another spelling is another stream.
        {"log.txt", "setOut", "LOG.txt", "setErr", 2, false},
        {"log.txt", "setOut", ".\\log.txt", "setErr", 2, false},
        {"log.txt", "setOut", "log.txt", nullptr, 1, false},
        {"unused", nullptr, "err.txt", "setErr", 1, false},
        {nullptr, nullptr, nullptr, nullptr, 0, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(std::string(c.out_method ? c.out_method : "-") + " " + (c.err_method ? c.err_method : "-") +
                     " " + (c.err_name ? c.err_name : "-"));
        fake_jni jvm;
        EXPECT_TRUE(redirect_standard_streams(jvm.env(), c.out_name, c.out_method, c.err_name, c.err_method));
        int opened = 0;
        // rfind with a start position of 0 only matches at the front, so this counts calls that
        // begin with the prefix.
        for (const std::string& call : jvm.calls) opened += call.rfind("NewObject java/io/FileOutputStream", 0) == 0;
        EXPECT_EQ(opened, c.file_streams);
        EXPECT_EQ(jvm.system_out != nullptr, c.out_method != nullptr);
        EXPECT_EQ(jvm.system_err != nullptr, c.err_method != nullptr);
        if (c.shared) {
            EXPECT_EQ(jvm.system_out, jvm.system_err);
        }
        if (c.out_method == nullptr && c.err_method == nullptr) {
            EXPECT_TRUE(jvm.calls.empty());
        }
        // Never appending: an existing file starts empty.
        for (const std::string& call : jvm.calls) {
            if (call.rfind("NewObject java/io/FileOutputStream", 0) == 0) {
                // The fake writes " truncate" into the call text when the stream is opened without
                // append.
                EXPECT_NE(call.find(" truncate"), std::string::npos);
            }
        }
    }
}

// Each row breaks one JNI step on the way to System.setOut. The call must fail, print exactly one
// line to standard error, and have the pending exception described once. Because stdout is handled
// first, System.err is never set.
TEST_F(JavaStreamsTest, EachFailingStepOfAPrintStreamHasItsMessage) {
    struct row {
        const char* missing_class;
        const char* missing_method;
        bool unopenable;
        const char* message;
    };
    const std::vector<row> rows = {
        {"java/lang/System", nullptr, false, "Error locating class: java/lang/System"},
        {"java/io/FileOutputStream", nullptr, false, "Error locating class: java/io/FileOutputStream"},
        {nullptr, "java/io/FileOutputStream.<init>", false,
         "Error locating method: java/io/FileOutputStream(String, boolean)"},
        {nullptr, nullptr, true, "Error instantiating object: java/io/FileOutputStream"},
        {"java/io/PrintStream", nullptr, false, "Error locating class: java/io/PrintStream"},
        {nullptr, "java/io/PrintStream.<init>", false, "Error locating method: java/io/PrintStream(java/io/OutputStream)"},
        {nullptr, "java/lang/System.setOut", false, "Error locating method: setOut"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.message);
        fake_jni jvm;
        if (c.missing_class) jvm.missing_classes.insert(c.missing_class);
        if (c.missing_method) jvm.missing_methods.insert(c.missing_method);
        // Only the stdout file is made unopenable, so the failure comes while building the first
        // stream.
        if (c.unopenable) jvm.unopenable_files.insert("out.txt");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(redirect_standard_streams(jvm.env(), "out.txt", "setOut", "err.txt", "setErr"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
        // The exception was printed once, before the message, and nothing went on.
        EXPECT_EQ(jvm.described, 1);
        EXPECT_EQ(jvm.system_err, nullptr);
    }
    // setErr of java/lang/System throws.
    fake_jni jvm;
    // Both names are "out.txt", so the shared stream is built and setOut succeeds; only the
    // throwing setErr is left to fail.
    jvm.throwing_static_calls.insert("java/lang/System.setErr");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(redirect_standard_streams(jvm.env(), "out.txt", "setOut", "out.txt", "setErr"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error invoking method: setErr\n");
}

// One row for set_up_java_streams. The row names call mode 1 "files" and mode 2 "capture"; opened
// lists the stream targets that must be opened, in order.
struct stream_case {
    const char* name;
    std::int32_t kind;
    bool service;
    bool windows_9x;
    std::int32_t out_mode, err_mode;
    bool show_console;
    std::vector<std::string> opened;  // FileOutputStream names in order
    bool out_set, err_set;
};

// On the console kind, file modes open the configured files and capture opens nothing. On the
// windowed kind with show_console, both streams go to "CONOUT$". On 9x, capture is sent to
// "CONOUT$" instead of a pipe.
TEST_F(JavaStreamsTest, StreamSetUpActsByKindAndMode) {
    const std::vector<stream_case> rows = {
        {"console kind, files", launch_kind_console, false, false, 1, 1, false, {"out.log", "err.log"}, true, true},
        {"console kind, capture redirects nothing", launch_kind_console, false, false, 2, 2, false, {}, false, false},
        {"console kind, one file one capture", launch_kind_console, false, false, 0, 1, false, {"err.log"}, false, true},
        {"windowed kind, console asked for", launch_kind_windowed, false, false, 0, 0, true, {"CONOUT$"}, true, true},
        {"windowed kind, no console", launch_kind_windowed, false, false, 0, 0, false, {}, false, false},
        {"windowed kind on 9x, capture to the console", launch_kind_windowed, false, true, 2, 0, false, {"CONOUT$"},
         true, false},
        {"service on 9x, file and capture", launch_kind_console, true, true, 1, 2, false, {"out.log", "CONOUT$"}, true,
         true},
    };
    for (const stream_case& c : rows) {
        SCOPED_TRACE(c.name);
        // The config fields are overwritten row by row, so each row starts again from a reset
        // state.
        reset_launcher_state();
        config.launch_kind = c.kind;
        config.service_mode = c.service;
        config.windows_9x = c.windows_9x;
        config.stdout_mode = c.out_mode;
        config.stderr_mode = c.err_mode;
        config.show_console = c.show_console;
        config.stdout_file = "out.log";
        config.stderr_file = "err.log";
        fake_jni jvm;
        EXPECT_TRUE(set_up_java_streams(jvm.env()));
        std::vector<std::string> opened;
        for (const std::string& call : jvm.calls)
            if (call.rfind("NewObject java/io/FileOutputStream ", 0) == 0)
                opened.push_back(call.substr(35, call.rfind(' ') - 35));
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(jvm.system_out != nullptr, c.out_set);
        EXPECT_EQ(jvm.system_err != nullptr, c.err_set);
        // No row may leave a reader thread or a capture pipe behind, not even the 9x capture rows.
        EXPECT_EQ(output_buffer.reader_handle, nullptr);
        EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
    }
}

// On 9x, capture goes to "CONOUT$". If that cannot be opened, the set-up still succeeds with no
// message box and messages still enabled, and both modes drop back to 0.
TEST_F(JavaStreamsTest, FailedCaptureRedirectionFallsBackSilently) {
    config.launch_kind = launch_kind_windowed;
    config.windows_9x = true;
    config.stdout_mode = 2;
    config.stderr_mode = 2;
    std::vector<os::posix::recorded_box> boxes;
    // Message boxes go into the vector rather than being shown, until recording is switched off
    // again.
    os::posix::record_boxes(&boxes, 1);
    fake_jni jvm;
    jvm.unopenable_files.insert("CONOUT$");
    EXPECT_TRUE(set_up_java_streams(jvm.env()));
    os::posix::record_boxes(nullptr, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(messages_enabled.load());
    EXPECT_EQ(config.stdout_mode, 0);
    EXPECT_EQ(config.stderr_mode, 0);
    // The stack trace is still printed.
    EXPECT_EQ(jvm.described, 1);
}

// What a case of the capture set-up does with the pipe's name right before
// the pipe is created.
struct pipe_creation_watch {
    // The pipe name the set-up chose, kept so the test can compare it with what Java opened and
    // check it on disk.
    std::string name;
    fake_jni* unopenable_in = nullptr;  // Java's stream cannot open it
    bool taken = false;                 // another program makes it first
    // The handle of the rival pipe in the taken case; the test closes it afterwards.
    os::handle other = os::invalid_handle();
};
// The seam takes a plain function pointer with no context, so the callback reaches its case
// through this global, which must be set before the seam is installed.
pipe_creation_watch* creation_watch = nullptr;

// Runs just before the launcher creates its pipe. When asked, it makes the fake refuse to open
// that name, or creates a pipe of the same name first so that the launcher's own creation finds
// the name taken.
void watch_pipe_creation(const char* name) {
    pipe_creation_watch& w = *creation_watch;
    w.name = name;
    if (w.unopenable_in != nullptr) w.unopenable_in->unopenable_files.insert(name);
    // As any program may: all instances it likes, no first-instance flag.
    if (w.taken)
        w.other = os::posix::create_other_pipe(
            name, {os::pipe_access_duplex | os::file_flag_overlapped, 0, 255, 0, 0, 0});
}

// Each row breaks one step of NT capture. Failing to create the pipe, to get random bytes for its
// name, or to own the name drops both modes to 0 silently and still succeeds. A failed Java
// redirection does the same after closing the pipe. Only a failed reader thread makes the call
// fail, keeping mode 2 and showing one box.
TEST_F(JavaStreamsTest, CaptureOnNtFallsBackOrFails) {
    struct {
        const char* name;
        bool pipe_fails, no_random, taken, redirect_fails, thread_fails;
        bool result;
        std::int32_t modes;
        std::vector<std::string> boxes;  // each a prefix
        bool pipe_opened;                // by Java's stream
    } cases[] = {
        {"the pipe and its reader", false, false, false, false, false, true, 2, {}, true},
        {"no pipe: no capture, no message", true, false, false, false, false, true, 0, {}, false},
        {"no random part for the name: no pipe", false, true, false, false, false, true, 0, {}, false},
        {"another program made the name first: not joined", false, false, true, false, false, true, 0, {}, false},
        {"the redirection fails: the pipe is closed", false, false, false, true, false, true, 0, {}, true},
        {"no reader thread", false, false, false, false, true, false, 2, {"Internal error RC000015\n\nReason: "},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_launcher_state();
        // Messages are loaded again after this row's reset, because the boxes compared below carry
        // their texts.
        load_messages();
        config.launch_kind = launch_kind_windowed;
        config.stdout_mode = 2;
        config.stderr_mode = 2;
        std::vector<os::posix::recorded_box> boxes;
        os::posix::record_boxes(&boxes, 1);
        os::posix::fail_pipe_creation(c.pipe_fails);
        os::posix::fail_random_bytes(c.no_random);
        os::posix::fail_thread_start(c.thread_fails);
        fake_jni jvm;
        pipe_creation_watch watch;
        watch.unopenable_in = c.redirect_fails ? &jvm : nullptr;
        watch.taken = c.taken;
        creation_watch = &watch;
        // The seam is removed and the forced failures are turned off before any check, so a failed
        // assertion cannot leave them in place for the next row.
        set_pipe_creation_seam(watch_pipe_creation);
        EXPECT_EQ(set_up_java_streams(jvm.env()), c.result);
        set_pipe_creation_seam(nullptr);
        os::posix::fail_pipe_creation(false);
        os::posix::fail_random_bytes(false);
        os::posix::fail_thread_start(false);
        // In the taken case the rival pipe must exist; closing it keeps it from lasting beyond the
        // row.
        if (c.taken) {
            EXPECT_NE(watch.other, os::invalid_handle());
            os::close_pipe(watch.other);
        }
        EXPECT_TRUE(messages_enabled.load());
        EXPECT_EQ(config.stdout_mode, c.modes);
        EXPECT_EQ(config.stderr_mode, c.modes);
        std::vector<std::string> opened;
        for (const std::string& call : jvm.calls)
            if (call.rfind("NewObject java/io/FileOutputStream ", 0) == 0)
                opened.push_back(call.substr(35, call.rfind(' ') - 35));
        EXPECT_EQ(opened, c.pipe_opened ? std::vector<std::string>{watch.name} : std::vector<std::string>{});
        // A reader thread exists only when the set-up succeeded and capture was kept.
        const bool reading = c.result && c.modes == 2;
        EXPECT_EQ(output_buffer.reader_handle != nullptr, reading);
        // A pipe that was given up is closed at once; a kept one is there.
        EXPECT_EQ(!watch.name.empty() && access(watch.name.c_str(), F_OK) == 0, c.modes == 2) << watch.name;
        if (c.modes != 2) {
            EXPECT_EQ(output_buffer.pipe_handle, os::invalid_handle());
        }
        // Ends the reader, which then reports the read that failed.
        close_output_pipe();
        os::close_thread(output_buffer.reader_handle);
        output_buffer.reader_handle = nullptr;
        os::posix::record_boxes(nullptr, 0);
        if (reading) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind("Internal error RC0000050\n\nReason: ", 0), 0u) << boxes[0].text;
            continue;
        }
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].text.rfind(c.boxes[i], 0), 0u) << boxes[i].text;
    }
}

// A file redirection that fails is not a silent fallback: set-up returns false after printing the
// instantiation error.
TEST_F(JavaStreamsTest, FailedFileRedirectionEndsTheSetUp) {
    temp_tree tree;
    config.stdout_mode = 1;
    config.stdout_file = tree.root() + "/missing/out.log";
    fake_jni jvm;
    jvm.unopenable_files.insert(config.stdout_file);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set_up_java_streams(jvm.env()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error instantiating object: java/io/FileOutputStream\n");
}

// Properties are recorded as "name=value"; this keeps the text before the first '=', or the whole
// text if there is none.
std::vector<std::string> property_names(const fake_jni& jvm) {
    std::vector<std::string> names;
    for (const std::string& p : jvm.properties) names.push_back(p.substr(0, p.find('=')));
    return names;
}

// user.dir and the executable path are always set, in that order. The extraction path follows only
// when an extract directory is configured, and the three service properties only in service mode.
// starttype is 0 for a manual start and 1 otherwise.
TEST_F(JavaStreamsTest, PropertiesInOrderAndOnlyWhereTheyApply) {
    temp_directory dir;
    dir.enter();
    char exe[4096];
    // readlink does not add a terminator, so one byte is kept free and set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    {
        fake_jni jvm;
        EXPECT_TRUE(set_launcher_properties(jvm.env()));
        // No special folders natively; no extraction, no service.
        EXPECT_EQ(jvm.properties, (std::vector<std::string>{"user.dir=" + fs::current_path().string(),
                                                            std::string("kestrin.exe.path=") + exe}));
    }
    config.has_extract_directory = true;
    config.extract_directory = ".";
    config.service_mode = true;
    config.service_name = "Svc";
    config.service_description = "The service";
    for (bool manual : {true, false}) {
        config.service_manual_start = manual;
        fake_jni jvm;
        EXPECT_TRUE(set_launcher_properties(jvm.env()));
        EXPECT_EQ(property_names(jvm),
                  (std::vector<std::string>{"user.dir", "kestrin.exe.path", "kestrin.extract.path",
                                            "kestrin.service.name", "kestrin.service.description",
                                            "kestrin.service.starttype"}));
        EXPECT_EQ(jvm.properties[2], "kestrin.extract.path=.");
        EXPECT_EQ(jvm.properties[3], "kestrin.service.name=Svc");
        EXPECT_EQ(jvm.properties[5], manual ? "kestrin.service.starttype=0" : "kestrin.service.starttype=1");
        // Looked up anew for every property.
        int lookups = 0;
        // java/lang/System is looked up once per property, so six properties give six lookups.
        for (const std::string& call : jvm.calls) lookups += call == "FindClass java/lang/System";
        EXPECT_EQ(lookups, 6);
    }
}

// A refused property ends the block with false, except the extraction path. A refused extraction
// path is reported, here as a service event, and the remaining properties are still set.
TEST_F(JavaStreamsTest, FailedPropertyStopsTheBlockExceptTheExtractionPath) {
    config.has_extract_directory = true;
    config.extract_directory = "x";
    {
        // Every setProperty throws: the block stops at the first.
        fake_jni jvm;
        // Every setProperty throws, so only user.dir is attempted before the block stops.
        jvm.throwing_static_calls.insert("java/lang/System.setProperty");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(set_launcher_properties(jvm.env()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error invoking method: setProperty\n");
        EXPECT_EQ(property_names(jvm), std::vector<std::string>{"user.dir"});
    }
    {
        // Only the extraction path is refused: reported, and the block goes on.
        config.service_mode = true;
        std::vector<os::posix::recorded_event> events;
        os::posix::record_events(&events);
        // A registered event source sends the service-mode report to the recorded events rather
        // than to standard error.
        event_source = os::register_event_source("Svc");
        fake_jni jvm;
        jvm.refused_properties.insert("kestrin.extract.path");
        EXPECT_TRUE(set_launcher_properties(jvm.env()));
        os::posix::record_events(nullptr);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, "Error invoking method: setProperty");
        EXPECT_EQ(property_names(jvm).back(), "kestrin.service.starttype");
        // The service name is refused: the block stops there.
        jvm.refused_properties = {"kestrin.service.name"};
        EXPECT_FALSE(set_launcher_properties(jvm.env()));
        EXPECT_EQ(property_names(jvm).back(), "kestrin.service.name");
        config.service_mode = false;
    }
    {
        fake_jni jvm;
        // Without the setProperty method, the failure comes at the method lookup, before any
        // property is attempted.
        jvm.missing_methods.insert("java/lang/System.setProperty");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(set_launcher_properties(jvm.env()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error locating method: setProperty\n");
    }
}

}  // namespace
