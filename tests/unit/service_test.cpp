#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/posix/hooks.h"
#include "os/posix/memory_registry.h"
#include "service/service_run.h"
#include "launcher/service_state.h"
#include "service/service_switches.h"
#include "tests/unit/test_support.h"

namespace os {
bool operator==(const service_status& a, const service_status& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
std::ostream& operator<<(std::ostream& out, const service_status& s) {
    return out << "{" << s.service_type << "," << s.current_state << "," << s.controls_accepted << ","
               << s.win32_exit_code << "," << s.service_specific_exit_code << "," << s.check_point << ","
               << s.wait_hint << "}";
}

}  // namespace os

namespace {

using os::posix::fake_service_manager;
using os::posix::recorded_event;

const char* const service_messages[][2] = {
    {"1808", "Service installed: %s"},
    {"1824", "Service uninstalled: %s"},
    {"1840", "Service is already installed: %s"},
    {"1856", "The %s service has started."},
    {"1872", "The %s service has stopped."},
    {"1888", "The %s service failed to start."},
    {"1904", "The %s service has timed out during a stop request and will be terminated."},
    {"1920", "This program can only be run as a service."},
};

const char* const event_key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Svc";
const char* const service_key = "SYSTEM\\CurrentControlSet\\Services\\Svc";

// The configuration of a service "Svc" with the delivered switches.
void configure_service() {
    reset_launcher_state();
    for (auto& m : service_messages) config.set_message(static_cast<std::uint32_t>(std::stoul(m[0])), m[1]);
    config.install_switch = "-install";
    config.uninstall_switch = "-uninstall";
    config.service_start_switch = "-startlauncherinservicemode";
    config.service_name = "Svc";
    config.service_description = "Configured description";
}

std::string exe_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "";
}

// A command line as main receives it.
struct command_line {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit command_line(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "tessaly");
        for (std::string& s : words) argv.push_back(&s[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

class ServiceInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        configure_service();
        os::posix::use_fake_service_manager(&manager);
        os::posix::use_memory_registry(&registry);
        os::posix::record_events(nullptr);
    }
    void TearDown() override {
        os::posix::use_fake_service_manager(nullptr);
        os::posix::use_memory_registry(nullptr);
        reset_launcher_state();
    }
    // Runs the switch handler; returns its result, the output streams in
    // `out` and `err`.
    bool handle(std::vector<std::string> words) {
        command_line line(std::move(words));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool handled = handle_service_switches(line.argc(), line.argv.data());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return handled;
    }
    std::string value(const char* key, const char* name, std::uint32_t* type = nullptr) {
        const os::posix::memory_registry_value* v =
            registry.value(os::registry_root::local_machine, key, name);
        if (v == nullptr) return "(none)";
        if (type != nullptr) *type = v->type;
        return v->bytes;
    }
    fake_service_manager manager;
    os::posix::memory_registry registry;
    std::string out, err;
};

TEST_F(ServiceInstallTest, SwitchesAreWholeWordsInTheirOrder) {
    manager.dispatcher_error = 1063;
    struct {
        std::vector<std::string> words;
        bool handled;
        const char* out;
    } cases[] = {
        {{}, false, ""},
        {{"-Install"}, false, ""},
        {{"-INSTALL"}, false, ""},
        {{"-install "}, false, ""},
        {{"install"}, false, ""},
        {{"-uninstal"}, false, ""},
        {{"x", "-install"}, false, ""},
        {{"-install"}, true, "Service installed: Svc\n"},
        {{"-uninstall"}, true, "Service uninstalled: Svc\n"},
        {{"-startlauncherinservicemode"}, true, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(handle(c.words), c.handled) << testing::PrintToString(c.words);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.words);
    }
    // The start switch outside the service manager.
    EXPECT_EQ(err.rfind("Internal error RC000003\n\nReason: ", 0), 0u) << err;
    EXPECT_FALSE(config.service_mode);
}

TEST_F(ServiceInstallTest, CommandLineValuesReplaceTheConfiguredOnes) {
    manager.dispatcher_error = 1063;
    struct {
        bool from_command_line;
        bool configured_manual;
        std::vector<std::string> words;
        const char* name;
        const char* description;
        bool manual;
    } cases[] = {
        // Not allowed: every following argument is ignored.
        {false, false, {"-startlauncherinservicemode", "N", "D", "0"}, "Svc", "Configured description", false},
        {true, false, {"-startlauncherinservicemode"}, "Svc", "Configured description", false},
        {true, true, {"-startlauncherinservicemode", "N"}, "N", "Configured description", true},
        {true, false, {"-startlauncherinservicemode", "N", ""}, "N", "", false},
        {true, false, {"-startlauncherinservicemode", "N", "D", "0"}, "N", "D", true},
        {true, true, {"-startlauncherinservicemode", "N", "D", "1"}, "N", "D", false},
        {true, true, {"-startlauncherinservicemode", "N", "D", "2"}, "N", "D", false},
        {true, false, {"-startlauncherinservicemode", "N", "D", "auto"}, "N", "D", true},
        {true, false, {"-startlauncherinservicemode", "N", "D", " -0x"}, "N", "D", true},
        {true, true, {"-startlauncherinservicemode", "N", "D", " +7z"}, "N", "D", false},
        {true, true, {"-startlauncherinservicemode", "N", "D", "1", "more"}, "N", "D", false},
        {true, false, {"-install", "N", "D", "0", "more", "still more"}, "N", "D", true},
        {true, true, {"-install", "N"}, "N", "Configured description", true},
        // The uninstall switch reads the name only.
        {true, false, {"-uninstall", "N", "D", "0"}, "N", "Configured description", false},
        {false, false, {"-uninstall", "N"}, "Svc", "Configured description", false},
    };
    for (auto& c : cases) {
        configure_service();
        config.service_name_from_command_line = c.from_command_line;
        config.service_manual_start = c.configured_manual;
        EXPECT_TRUE(handle(c.words));
        std::string what = testing::PrintToString(c.words);
        EXPECT_EQ(config.service_name, c.name) << what;
        EXPECT_EQ(config.service_description, c.description) << what;
        EXPECT_EQ(config.service_manual_start, c.manual) << what;
    }
}

TEST_F(ServiceInstallTest, DependencyListEndsAtAnEmptyEntry) {
    struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"Tcpip;Dnscache", {"Tcpip", "Dnscache"}},
        {"Tcpip;;Dnscache", {"Tcpip"}},
        {"Tcpip;", {"Tcpip"}},
        {";Tcpip", {}},
        {" Tcp ip ; x", {" Tcp ip ", " x"}},
    };
    for (auto& c : cases) {
        std::vector<char> list = service_dependency_list(c.text);
        ASSERT_EQ(list.size(), std::strlen(c.text) + 2);
        EXPECT_EQ(list[list.size() - 1], '\0');
        EXPECT_EQ(list[list.size() - 2], '\0');
        std::vector<std::string> names;
        for (const char* d = list.data(); *d != '\0'; d += std::strlen(d) + 1) names.push_back(d);
        EXPECT_EQ(names, c.names) << c.text;

        // What the service manager is given.
        configure_service();
        manager.services.clear();
        config.service_dependencies = c.text;
        EXPECT_TRUE(handle({"-install"}));
        ASSERT_EQ(manager.services.count("Svc"), 1u);
        EXPECT_TRUE(manager.services["Svc"].has_dependencies);
        EXPECT_EQ(manager.services["Svc"].dependencies, c.names) << c.text;
    }
    configure_service();
    manager.services.clear();
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_FALSE(manager.services["Svc"].has_dependencies);
}

TEST_F(ServiceInstallTest, ArgumentsAreQuotedSoTheRuntimeSplitsThemBack) {
    struct {
        const char* text;
        bool always;
        const char* quoted;
    } cases[] = {
        {"-start", false, "-start"},
        {"-start", true, "\"-start\""},
        {"", false, "\"\""},
        {"", true, "\"\""},
        {"two words", false, "\"two words\""},
        {"tab\there", false, "\"tab\there\""},
        {"say \"hi\"", true, "\"say \\\"hi\\\"\""},
        {"a\\b", true, "\"a\\b\""},                  // backslashes before other characters stand
        {"dir\\", true, "\"dir\\\\\""},              // before the closing quote they are doubled
        {"a\\\\\"b", true, "\"a\\\\\\\\\\\"b\""},    // two before a quote: five
        {"\"", false, "\"\\\"\""},
    };
    for (auto& c : cases) EXPECT_EQ(quote_argument(c.text, c.always), c.quoted) << c.text;
}

TEST_F(ServiceInstallTest, CommandLineFormats) {
    EXPECT_EQ(service_command_line("C:\\Program Files\\App\\Tessaly.exe"),
              "\"C:\\Program Files\\App\\Tessaly.exe\" -startlauncherinservicemode");
    config.service_name_from_command_line = true;
    struct {
        const char* name;
        const char* description;
        bool manual;
        const char* tail;
    } cases[] = {
        {"Svc", "Configured description", false, " \"Svc\" \"Configured description\" 1"},
        {"Svc", "", true, " \"Svc\" \"\" 0"},
        {"My \"Svc\"", "ends in \\", false, " \"My \\\"Svc\\\"\" \"ends in \\\\\" 1"},
    };
    for (auto& c : cases) {
        config.service_name = c.name;
        config.service_description = c.description;
        config.service_manual_start = c.manual;
        EXPECT_EQ(service_command_line("C:\\T.exe"), std::string("\"C:\\T.exe\" -startlauncherinservicemode") + c.tail);
    }
    // A start switch of two words stays one argument.
    config.service_start_switch = "-run service";
    config.service_name = "Svc";
    config.service_description = "";
    config.service_manual_start = true;
    EXPECT_EQ(service_command_line("C:\\T.exe"), "\"C:\\T.exe\" \"-run service\" \"Svc\" \"\" 0");
}

TEST_F(ServiceInstallTest, InstallRegistersAndWritesTheEventSource) {
    struct {
        bool interactive, manual;
        std::uint32_t type, start;
    } cases[] = {{false, false, 0x10, 2}, {true, true, 0x110, 3}};
    for (auto& c : cases) {
        configure_service();
        manager.services.clear();
        manager.calls.clear();
        config.service_interactive = c.interactive;
        config.service_manual_start = c.manual;
        EXPECT_TRUE(handle({"-install"}));
        EXPECT_EQ(out, "Service installed: Svc\n");
        EXPECT_EQ(err, "");
        ASSERT_EQ(manager.services.count("Svc"), 1u);
        const os::posix::fake_service& s = manager.services["Svc"];
        EXPECT_EQ(s.display_name, "Svc");
        EXPECT_EQ(s.desired_access, 0xF01FFu);
        EXPECT_EQ(s.service_type, c.type);
        EXPECT_EQ(s.start_type, c.start);
        EXPECT_EQ(s.error_control, 1u);
        EXPECT_EQ(s.command_line, "\"" + exe_path() + "\" -startlauncherinservicemode");
        EXPECT_EQ(manager.calls, (std::vector<std::string>{"open_manager 0x2", "open_service Svc 0x1",
                                                           "close manager", "open_manager 0x2", "create Svc",
                                                           "close Svc", "close manager"}));
        EXPECT_EQ(manager.open_handles, 0);
    }
    std::uint32_t type = 0;
    EXPECT_EQ(value(event_key, "EventMessageFile", &type), exe_path() + '\0');
    EXPECT_EQ(type, os::registry_type_expand_string);
    EXPECT_EQ(value(event_key, "TypesSupported", &type), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(type, os::registry_type_dword);
    EXPECT_EQ(value(service_key, "Description"), std::string("Configured description") + '\0');
}

TEST_F(ServiceInstallTest, DescriptionOnlyWhenNotEmpty) {
    EXPECT_TRUE(handle({"-install"}));
    std::uint32_t type = 0;
    EXPECT_EQ(value(service_key, "Description", &type), std::string("Configured description") + '\0');
    EXPECT_EQ(type, os::registry_type_expand_string);

    configure_service();
    config.service_name = "Other";
    config.service_description = "";
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(out, "Service installed: Other\n");
    EXPECT_NE(value("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Other", "TypesSupported"),
              "(none)");
    EXPECT_EQ(value("SYSTEM\\CurrentControlSet\\Services\\Other", "Description"), "(none)");
}

TEST_F(ServiceInstallTest, AlreadyInstalledAndQueryFailures) {
    manager.services["Svc"] = {};
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(err, "Service is already installed: Svc\n");
    EXPECT_EQ(out, "");

    // A manager that cannot be opened, a name it refuses: its reason, and
    // nothing installed.
    for (std::uint32_t error : {5u, 123u}) {
        manager.services.clear();
        (error == 5 ? manager.manager_error : manager.open_error) = error;
        manager.services["Svc"] = {};  // open_error applies to an existing one
        if (error == 5) manager.services.clear();
        EXPECT_TRUE(handle({"-install"}));
        EXPECT_EQ(err, std::string(strerror(static_cast<int>(error))) + "\n\n") << error;
        EXPECT_EQ(out, "");
        manager.manager_error = manager.open_error = 0;
    }
    EXPECT_EQ(registry.find(os::registry_root::local_machine, event_key), nullptr);
}

TEST_F(ServiceInstallTest, FailuresAreReportedAndNothingIsUndone) {
    // The service manager refuses the registration: its text, no registry.
    manager.create_error = 1057;
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(err, std::string(strerror(1057)) + "\n\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(registry.find(os::registry_root::local_machine, event_key), nullptr);
    EXPECT_EQ(manager.open_handles, 0);
    manager.create_error = 0;

    // The event-log key cannot be made: the service stays registered, and
    // a second install finds it.
    os::posix::use_memory_registry(nullptr);
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(err, std::string(strerror(ENOSYS)) + "\n\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(manager.services.count("Svc"), 1u);
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(err, "Service is already installed: Svc\n");
    EXPECT_EQ(manager.open_handles, 0);
}

TEST_F(ServiceInstallTest, NothingIsCutToFit) {
    config.service_name_from_command_line = true;
    // The name and the key fit; the description makes the command line too
    // long.
    std::string path = exe_path();
    std::size_t fixed = path.size() + 2 + 1 + std::strlen("-startlauncherinservicemode") + 1 + 5 + 1 + 2 + 2;
    std::string fitting(service_command_line_size - 1 - fixed, 'd');
    config.service_description = fitting;
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(out, "Service installed: Svc\n") << err;
    EXPECT_EQ(manager.services["Svc"].command_line.size(), service_command_line_size - 1);

    configure_service();
    config.service_name_from_command_line = true;
    config.service_name = "Svc2";
    config.service_description = fitting + "d";
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_EQ(err, "The service was not installed: its command line needs 2049 characters, more than the 2047 "
                   "that fit.\n") << err.size();
    EXPECT_EQ(manager.services.count("Svc2"), 0u);

    // A name too long for the key area.
    configure_service();
    config.service_name = std::string(service_key_size, 'n');
    EXPECT_TRUE(handle({"-install"}));
    EXPECT_NE(err.find("its event-log key needs"), std::string::npos) << err;
    EXPECT_EQ(manager.services.size(), 1u);
    EXPECT_EQ(manager.open_handles, 0);
}

TEST_F(ServiceInstallTest, Uninstall) {
    manager.services["Svc"] = {};
    EXPECT_TRUE(handle({"-uninstall", "ignored"}));
    EXPECT_EQ(out, "Service uninstalled: Svc\n");
    EXPECT_EQ(manager.services.count("Svc"), 0u);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"open_manager 0xf003f", "open_service Svc 0x10000",
                                                       "delete Svc", "close Svc", "close manager"}));
    // A missing service: the system's text, no 1824.
    EXPECT_TRUE(handle({"-uninstall"}));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, std::string(strerror(1060)) + "\n\n");
    manager.services["Svc"] = {};
    manager.delete_error = 1072;
    EXPECT_TRUE(handle({"-uninstall"}));
    EXPECT_EQ(err, std::string(strerror(1072)) + "\n\n");
    EXPECT_EQ(manager.open_handles, 0);
}

// ---- the service run -----------------------------------------------------

// The launcher's side as the service sees it, played by the test.
struct fake_java_host {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    bool create_result = true;
    bool main_waits = true;      // the first main waits for the stop call
    bool main_result = true;
    bool stop_result = true;     // of the stop call
    bool stop_releases = true;   // whether the stop call lets main return
    bool released = false;
    bool stop_done = false;
    std::atomic<std::uint32_t> watchdog_ms{0};

    void note(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    bool wait_until(std::function<bool()> done) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(20), done);
    }
};
fake_java_host* java = nullptr;

std::string joined(std::int32_t count, char** arguments) {
    std::string s;
    for (std::int32_t i = 0; i < count; ++i) s += std::string(" ") + arguments[i];
    return s;
}

bool fake_create() {
    java->note("create run_succeeded=" + std::to_string(run_has_succeeded()));
    return java->create_result;
}
bool fake_run_main(std::int32_t count, char** arguments, bool stopper) {
    if (stopper) {
        java->note("stop main" + joined(count, arguments));
        std::lock_guard<std::mutex> guard(java->mutex);
        if (java->stop_releases) java->released = true;
        java->stop_done = true;
        java->changed.notify_all();
        return java->stop_result;
    }
    java->note("main" + joined(count, arguments));
    if (java->main_waits) java->wait_until([] { return java->released; });
    return java->main_result;
}
void fake_destroy() { java->note("destroy"); }
// What System.exit does in service mode: the exit hook's hand-shake.
bool fake_stop_via_exit() {
    java->note("exit");
    if (config.service_mode && run_has_succeeded()) {
        signal_stop_event();
        while (!main_has_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> guard(java->mutex);
    java->stop_done = true;
    java->changed.notify_all();
    return true;
}
void fake_end_process(int status) { java->note("end " + std::to_string(status)); }
// The watchdog's sleep: never over, or over once the stop call returned.
void sleep_forever(std::uint32_t) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
void sleep_until_stop_call_returned(std::uint32_t milliseconds) {
    java->watchdog_ms = milliseconds;
    java->wait_until([] { return java->stop_done; });
}

constexpr os::service_status running = {0x10, 4, 5, 0, 0, 0, 0};
constexpr os::service_status stop_pending = {0x10, 3, 5, 0, 0, 0, 40000};
constexpr os::service_status stopped = {0x10, 1, 5, 0, 0, 0, 0};
constexpr os::service_status failed = {0x10, 1, 5, 1066, 1013, 0, 0};

class ServiceRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        configure_service();
        config.service_start_arguments = "s1 \"s 2\"";
        service_state.status = os::service_status{};
        service_state.status_handle = nullptr;
        service_state.stop_event = nullptr;
        service_state.run_succeeded = false;
        service_state.main_finished = false;
        saved_host = service_host;
        service_host = {fake_create, fake_run_main, fake_destroy, fake_stop_via_exit, fake_end_process,
                        sleep_forever};
        java = &host;
        os::posix::use_fake_service_manager(&manager);
        os::posix::record_events(&events);
    }
    void TearDown() override {
        if (runner.joinable()) runner.join();
        service_host = saved_host;
        os::posix::use_fake_service_manager(nullptr);
        os::posix::record_events(nullptr);
        reset_launcher_state();
    }
    void start() {
        runner = std::thread(run_as_service);
        ASSERT_TRUE(os::posix::wait_for_service_reports(1, 20000));
    }
    // Waits for the dispatcher to return.
    void finish() { runner.join(); }
    std::vector<os::service_status> reports() {
        std::lock_guard<std::mutex> guard(manager.mutex);
        return manager.reports;
    }
    std::vector<std::string> event_texts() {
        std::vector<std::string> texts;
        for (const recorded_event& e : events)
            texts.push_back((e.type == 1 ? "error " : "info ") + e.text);
        return texts;
    }

    service_host_calls saved_host;
    // Threads that the test does not wait for may still call it after the
    // test: it lives as long as the process.
    fake_java_host& host = *new fake_java_host;
    fake_service_manager manager;
    std::vector<recorded_event> events;
    std::thread runner;
};

TEST_F(ServiceRunTest, JvmThatCannotBeCreatedGivesTheFailureReport) {
    host.create_result = false;
    start();
    finish();
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, failed}));
    EXPECT_EQ(event_texts(), (std::vector<std::string>{"info The Svc service has started.",
                                                       "error The Svc service failed to start."}));
    // The worker marks the run successful before it creates the JVM.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"create run_succeeded=1"}));
    EXPECT_EQ(manager.dispatched_name, "Svc");
    EXPECT_EQ(manager.handler_name, "Svc");
    EXPECT_TRUE(main_has_finished());
}

TEST_F(ServiceRunTest, MainThatReturnsStopsTheServiceWithoutAControl) {
    host.main_waits = false;
    config.service_interactive = true;  // still reported as an own process
    start();
    finish();
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stopped}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"create run_succeeded=1", "main s1 s 2", "destroy"}));
    EXPECT_EQ(event_texts(), (std::vector<std::string>{"info The Svc service has started.",
                                                       "info The Svc service has stopped."}));
}

TEST_F(ServiceRunTest, StopThroughTheStopArguments) {
    config.service_stop_arguments = "halt now";
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
    // An interrogation reports the record as it stands.
    os::posix::send_service_control(service_control_interrogate);
    os::posix::send_service_control(service_control_stop);
    finish();
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, running, stop_pending, stopped}));
    EXPECT_EQ(host.calls[2], "stop main halt now");
    EXPECT_EQ(host.calls[3], "destroy");
    EXPECT_TRUE(run_has_succeeded());
}

TEST_F(ServiceRunTest, ShutdownThroughSystemExitWaitsForTheFinalReport) {
    config.stop_with_system_exit = true;
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
    os::posix::send_service_control(service_control_shutdown);
    ASSERT_TRUE(host.wait_until([this] { return host.stop_done; }));
    // The hook ended the process only after the stopped report.
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, stopped}));
    host.note("release");
    {
        std::lock_guard<std::mutex> guard(host.mutex);
        host.released = true;
    }
    host.changed.notify_all();
    finish();
    EXPECT_EQ(host.calls[2], "exit");
}

TEST_F(ServiceRunTest, FailedStopCallGivesTheFailureReportEvenWhenMainThenReturns) {
    host.stop_result = false;
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
    os::posix::send_service_control(service_control_stop);
    finish();
    // Without stop arguments the stop call gets the application arguments
    // (the fake sees the count 0 that stands for them).
    EXPECT_EQ(host.calls[2], "stop main");
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, failed}));
    EXPECT_EQ(event_texts().back(), "error The Svc service failed to start.");
}

TEST_F(ServiceRunTest, WatchdogEndsAStopThatDoesNotComplete) {
    service_host.sleep = sleep_until_stop_call_returned;
    host.stop_releases = false;
    for (bool stop_succeeds : {true, false}) {
        SCOPED_TRACE(stop_succeeds);
        host.stop_result = stop_succeeds;
        start();
        os::posix::send_service_control(service_control_stop);
        finish();
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending,
                                                               stop_succeeds ? stopped : failed}));
        std::vector<std::string> texts = event_texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], "error The Svc service has timed out during a stop request and will be terminated.");
        EXPECT_EQ(texts[2], stop_succeeds ? "info The Svc service has stopped." : "error The Svc service failed to start.");
        // The application's main still waits, as its threads would when
        // the process ends.
        {
            std::lock_guard<std::mutex> guard(host.mutex);
            host.released = true;
        }
        host.changed.notify_all();
        ASSERT_TRUE(host.wait_until([this] { return host.calls.back() == "destroy"; }));
        EXPECT_EQ(host.watchdog_ms, 30000u);
        // The worker's late signal lands on this run's event, not the next.
        ASSERT_TRUE(wait_for_stop_event(20000));
        host.calls.clear();
        host.released = false;
        host.stop_done = false;
        manager.reports.clear();
        events.clear();
        service_state.main_finished = false;
    }
}

TEST_F(ServiceRunTest, MainClassThatCannotRunEndsTheProcessWithoutAFinalReport) {
    host.main_waits = false;
    host.main_result = false;
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 3; }));
    EXPECT_EQ(host.calls[2], "end -1");
    EXPECT_FALSE(run_has_succeeded());
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running}));
    EXPECT_FALSE(main_has_finished());
    // The process would end here; let the main routine go.
    signal_stop_event();
    finish();
}

TEST_F(ServiceRunTest, EventSourceThatCannotBeRegisteredEndsTheMainRoutine) {
    os::posix::record_events(nullptr);
    runner = std::thread(run_as_service);
    finish();
    EXPECT_TRUE(manager.reports.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(manager.handler, nullptr);
    EXPECT_TRUE(config.service_mode);
}

TEST_F(ServiceRunTest, DispatcherThatCannotStartIsReportedOnTheConsole) {
    manager.dispatcher_error = 1063;
    testing::internal::CaptureStderr();
    run_as_service();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Internal error RC000003\n\nReason: " + std::string(strerror(1063)) + "\n\n");
    EXPECT_FALSE(config.service_mode);
    EXPECT_TRUE(events.empty());
}

}  // namespace
