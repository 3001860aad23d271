#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/run_main.h"
#include "launcher/service_state.h"
#include "os/posix/hooks.h"
#include "os/posix/memory_registry.h"
#include "service/service_run.h"
#include "service/service_switches.h"
#include "tests/unit/fake_jni.h"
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

// Every text is made whole before anything is registered: one that does
// not fit, or a command line that the service manager would change by
// expanding a pair of '%' when it starts the service, is refused and
// nothing is written.
TEST_F(ServiceInstallTest, TextsThatDoNotFitOrWouldBeExpandedAreRefusedWhole) {
    config.service_name_from_command_line = true;
    std::string path = exe_path();
    // "PATH" -startlauncherinservicemode "Svc" "DESCRIPTION" 1
    std::size_t fixed = path.size() + 2 + 1 + std::strlen("-startlauncherinservicemode") + 1 + 5 + 1 + 2 + 2;
    std::size_t fitting_description = service_command_line_size - 1 - fixed;
    std::size_t event_prefix = std::strlen(event_key) - std::strlen("Svc");
    std::string longest_name(service_key_size - 1 - event_prefix, 'n');
    std::string expand = "The service was not installed: the service manager would expand what stands between the "
                         "'%' signs of its command line: ";
    struct {
        std::string name, description, error;
    } cases[] = {
        {"Svc", std::string(fitting_description, 'd'), ""},
        {"Svc", std::string(fitting_description + 1, 'd'),
         "The service was not installed: its command line needs 2048 characters, more than the 2047 that fit."},
        {longest_name, "", ""},
        {longest_name + "n", "",
         "The service was not installed: its event-log key needs 512 characters, more than the 511 that fit."},
        {"Pct%PATH%x", "", expand + "\"" + path + "\" -startlauncherinservicemode \"Pct%PATH%x\" \"\" 1"},
        {"Svc", "desc %WINDIR%", expand + "\"" + path + "\" -startlauncherinservicemode \"Svc\" \"desc %WINDIR%\" 1"},
        {"Pct%x", "y% off", expand + "\"" + path + "\" -startlauncherinservicemode \"Pct%x\" \"y% off\" 1"},
        {"100%", "50% off", "The service was not installed"},  // one each: the pair spans both
        {"Svc%", "", ""},  // a lone '%' stays as it is
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " / " + c.description.substr(0, 20));
        manager.services.clear();
        registry = os::posix::memory_registry{};
        config.service_name = c.name;
        config.service_description = c.description;
        EXPECT_TRUE(handle({"-install"}));
        std::string key = std::string(event_key, event_prefix) + c.name;
        if (c.error.empty()) {
            EXPECT_EQ(out, "Service installed: " + c.name + "\n") << err;
            EXPECT_EQ(manager.services.count(c.name), 1u);
            EXPECT_NE(value(key.c_str(), "TypesSupported"), "(none)");
        } else {
            EXPECT_EQ(err.substr(0, c.error.size()), c.error);
            EXPECT_EQ(out, "");
            EXPECT_TRUE(manager.services.empty());
            EXPECT_EQ(value(key.c_str(), "EventMessageFile"), "(none)");
        }
        EXPECT_EQ(manager.open_handles, 0);
    }
    EXPECT_EQ(manager.services["Svc%"].command_line,
              "\"" + path + "\" -startlauncherinservicemode \"Svc%\" \"\" 1");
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

// The launcher's side as the service sees it, played by the test. Every
// call is noted; at a moment that the test holds, the calling thread waits
// until the test releases it. Everything is guarded by one mutex, and every
// thread that the run starts has ended (or sleeps in the watchdog) before a
// test ends.
struct fake_java_host {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::set<std::string> held;     // moments at which a thread waits
    std::set<std::string> reached;  // moments a thread has come to
    bool create_result = true;
    bool main_waits = true;     // the first main returns only when released
    bool main_result = true;
    bool stop_result = true;    // of the stop call
    bool stop_releases = true;  // whether the stop call lets main return
    bool main_released = false;
    int threads_started = 0;
    std::multiset<os::thread_routine> threads_running;
    int watchdogs_asleep = 0;
    std::uint32_t watchdog_ms = 0;

    void note(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
        changed.notify_all();
    }
    // A moment of the calling thread: noted, and waited at while held.
    void moment(const std::string& name) {
        std::unique_lock<std::mutex> guard(mutex);
        reached.insert(name);
        changed.notify_all();
        changed.wait(guard, [&] { return held.count(name) == 0; });
    }
    void hold(const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex);
        held.insert(name);
    }
    void release(const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex);
        held.erase(name);
        changed.notify_all();
    }
    void release_main() {
        std::lock_guard<std::mutex> guard(mutex);
        main_released = true;
        changed.notify_all();
    }
    template <typename Done>
    bool wait_until(Done done) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(20), done);
    }
    bool wait_reached(const std::string& name) {
        return wait_until([&] { return reached.count(name) != 0; });
    }
    // Every thread of the run has ended, but for the watchdogs asleep.
    bool wait_quiet() {
        return wait_until([&] { return threads_running.size() == static_cast<std::size_t>(watchdogs_asleep); });
    }
    std::vector<std::string> calls_so_far() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};
fake_java_host* java = nullptr;

thread_local bool on_stop_thread = false;

void observe_thread(os::thread_routine routine, os::posix::thread_event event) {
    using os::posix::thread_event;
    if (event == thread_event::starting) {
        on_stop_thread = routine == service_stop_thread;
        if (routine == service_worker_thread) java->moment("worker start");
        return;
    }
    std::lock_guard<std::mutex> guard(java->mutex);
    if (event == thread_event::ended) {
        java->threads_running.erase(java->threads_running.find(routine));
    } else {
        ++java->threads_started;
        java->threads_running.insert(routine);
    }
    java->changed.notify_all();
}

std::string joined(std::int32_t count, char** arguments) {
    std::string s;
    for (std::int32_t i = 0; i < count; ++i) s += std::string(" ") + arguments[i];
    return s;
}

bool fake_create() {
    java->note("create run_succeeded=" + std::to_string(run_has_succeeded()));
    java->moment("create");
    bool created;
    {
        std::lock_guard<std::mutex> guard(java->mutex);
        created = java->create_result;
    }
    // The JVM exists from here on, before create_java_vm has returned.
    if (created) java->moment("created");
    return created;
}
bool fake_run_main(std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)()) {
    if (stopper) {
        java->note("stop main" + joined(count, arguments));
        {
            std::lock_guard<std::mutex> guard(java->mutex);
            if (java->stop_releases) java->main_released = true;
            java->changed.notify_all();
        }
        java->moment("stop");
        std::lock_guard<std::mutex> guard(java->mutex);
        return java->stop_result;
    }
    java->moment("loaded");
    if (!may_call_main()) return true;
    java->note("main" + joined(count, arguments));
    std::unique_lock<std::mutex> guard(java->mutex);
    if (java->main_waits) java->changed.wait(guard, [] { return java->main_released; });
    return java->main_result;
}
int fake_destroy() {
    java->note("destroy");
    java->moment("destroyed");
    return 0;
}
// What System.exit does in service mode: the exit hook's hand-shake.
bool fake_stop_via_exit() {
    java->note("exit");
    // Polled, as the hook polls.
    if (signal_stop_event())
        while (!main_has_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    java->moment("stop");
    return true;
}
bool never_counted_out() { return false; }
void fake_end_process(int status) { java->note("end " + std::to_string(status)); }
// The watchdog's sleep, never over: the process ends first. It sleeps on
// nothing of the test's, which ends (and takes its host with it) while the
// watchdog still sleeps.
void fake_watchdog_sleep(std::uint32_t milliseconds) {
    {
        std::lock_guard<std::mutex> guard(java->mutex);
        java->watchdog_ms = milliseconds;
        ++java->watchdogs_asleep;
        java->changed.notify_all();
    }
    static auto& never = *new std::pair<std::mutex, std::condition_variable>;
    std::unique_lock<std::mutex> guard(never.first);
    never.second.wait(guard, [] { return false; });
}
// The watchdog's sleep, over once the stop thread has stored the stop call's
// outcome and ended.
void sleep_until_stop_call_returned(std::uint32_t milliseconds) {
    java->wait_until([] {
        return java->reached.count("stop") != 0 && java->threads_running.count(service_stop_thread) == 0;
    });
    std::lock_guard<std::mutex> guard(java->mutex);
    java->watchdog_ms = milliseconds;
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
        service_host = {fake_create,      fake_run_main,    fake_destroy,       fake_stop_via_exit,
                        never_counted_out, fake_end_process, fake_watchdog_sleep};
        java = owned_host.get();
        os::posix::use_fake_service_manager(&manager);
        os::posix::record_events(&events);
        os::posix::observe_threads(observe_thread);
    }
    void TearDown() override {
        if (runner.joinable()) runner.join();
        bool quiet = host.wait_quiet();
        EXPECT_TRUE(quiet) << "a thread of the run has not ended";
        // A thread that has not ended may still use the host: it is kept.
        if (!quiet) static_cast<void>(owned_host.release());
        os::posix::observe_threads(nullptr);
        os::posix::observe_event_signals(nullptr);
        service_host = saved_host;
        os::posix::use_fake_service_manager(nullptr);
        os::posix::record_events(nullptr);
        reset_launcher_state();
    }
    void start() {
        runner = std::thread(run_as_service);
        ASSERT_TRUE(os::posix::wait_for_service_reports(1, 20000));
    }
    // Waits for the final report (never the watchdog's: it does not wake
    // here), then for the dispatcher to return.
    void finish(std::size_t reports_expected) {
        ASSERT_TRUE(os::posix::wait_for_service_reports(reports_expected, 20000));
        runner.join();
    }
    void control(std::uint32_t code) { os::posix::send_service_control(code); }
    // The record, the reports and the host as before a run, once the threads
    // of the last one have ended.
    void next_run() {
        ASSERT_TRUE(host.wait_quiet());
        std::lock_guard<std::mutex> guard(manager.mutex);
        manager.reports.clear();
        manager.reports_under_lock.clear();
        events.clear();
        host.calls.clear();
        host.reached.clear();
        host.main_released = false;
        service_state.main_finished = false;
        service_state.status = os::service_status{};
    }
    // The reports so far; each must have been made under the status lock,
    // so that every report is one whole record.
    std::vector<os::service_status> reports() {
        std::lock_guard<std::mutex> guard(manager.mutex);
        for (std::size_t i = 0; i < manager.reports_under_lock.size(); ++i)
            EXPECT_TRUE(manager.reports_under_lock[i]) << "report " << i << " made without the status lock";
        return manager.reports;
    }
    // Once the threads that report have ended.
    std::vector<std::string> event_texts() {
        std::vector<std::string> texts;
        for (const recorded_event& e : events) texts.push_back((e.type == 1 ? "error " : "info ") + e.text);
        return texts;
    }

    service_host_calls saved_host;
    std::unique_ptr<fake_java_host> owned_host = std::make_unique<fake_java_host>();
    fake_java_host& host = *owned_host;
    fake_service_manager manager;
    std::vector<recorded_event> events;
    std::thread runner;
};

// A stop before the application's main has been called ends the run as
// soon as creation is over, and main is never called; from main on, and
// while the JVM waits for the application's threads to end, the stop call
// ends it. (Once the JVM is gone the launcher enters it no more, and after
// the final report a control starts nothing.)
TEST_F(ServiceRunTest, StopAtEveryMomentOfTheWorker) {
    struct {
        const char* moment;
        bool create_result;
        bool main_waits;
        std::vector<std::string> calls;
        os::service_status final_report;
    } cases[] = {
        {"worker start", true, true, {}, stopped},
        {"create", true, true, {"create run_succeeded=1", "destroy"}, stopped},
        {"create", false, true, {"create run_succeeded=1"}, failed},
        {"created", true, true, {"create run_succeeded=1", "destroy"}, stopped},
        {"loaded", true, true, {"create run_succeeded=1", "destroy"}, stopped},
        {"main", true, true, {"create run_succeeded=1", "main s1 s 2", "stop main halt", "destroy"}, stopped},
        {"destroyed", true, false, {"create run_succeeded=1", "main s1 s 2", "destroy", "stop main halt"}, stopped},
    };
    config.service_stop_arguments = "halt";
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.moment) + (c.create_result ? "" : ", creation fails"));
        host.create_result = c.create_result;
        host.main_waits = c.main_waits;
        bool in_main = std::string(c.moment) == "main";
        if (!in_main) host.hold(c.moment);
        start();
        if (in_main)
            ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
        else
            ASSERT_TRUE(host.wait_reached(c.moment));
        // The stop is decided before the control handler returns.
        control(service_control_stop);
        host.release(c.moment);
        finish(3);
        ASSERT_TRUE(host.wait_quiet());
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, c.final_report}));
        EXPECT_EQ(host.calls_so_far(), c.calls);
        EXPECT_EQ(event_texts().back(), c.final_report == stopped ? "info The Svc service has stopped."
                                                                   : "error The Svc service failed to start.");
        // A control after the final report: the record as it stands, and
        // nothing started.
        int threads = host.threads_started;
        control(service_control_stop);
        control(service_control_interrogate);
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, c.final_report,
                                                               c.final_report, c.final_report}));
        EXPECT_EQ(host.threads_started, threads);

        next_run();
    }
}

// The launcher's own JVM code under the service: its lifetime, the call of
// main and the stop calls as the product makes them, against a JVM whose
// calls are recorded and where a thread is held at a moment of its own.
bool create_recorded_jvm() {
    java->note("create");
    mark_java_vm_running();
    java->moment("created");
    return true;
}
void hold_inside_the_jvm(const std::string& call) {
    if (!on_stop_thread) {
        if (call == "FindClass org/example/Main") java->moment("loading");
    } else if (call == "AttachCurrentThread") {
        java->moment("attaching");
    } else if (call.rfind("CallStaticVoidMethod", 0) == 0) {
        java->moment("stop call inside");
    }
}

// The moments that only the real lifetime has: a stop once the JVM exists
// loads nothing of the application; one while the main class loads (its
// static initialisers may take long) makes neither call of main;
// a JVM that ends on its own while a stop call is inside it, or attaching,
// gives the final report at once and never waits for that thread; a refused
// attach while the JVM waits for the application is a failed stop call.
TEST_F(ServiceRunTest, StopAtTheJvmsOwnMoments) {
    struct {
        const char* what;
        const char* worker_at;   // held until the stop has been handled
        const char* stopper_at;  // held until the final report has been made
        bool with_exit;
        jint attach_result;
        os::service_status final_report;
        std::size_t main_calls;
        bool main_class_loaded;
    } cases[] = {
        {"stop once the JVM exists", "created", nullptr, false, JNI_OK, stopped, 0, false},
        {"stop while the main class loads", "loading", nullptr, false, JNI_OK, stopped, 0, true},
        {"stop through exit while the main class loads", "loading", nullptr, true, JNI_OK, stopped, 0, true},
        {"JVM ends with the stop call inside", "destroying", "stop call inside", false, JNI_OK, stopped, 2, true},
        {"JVM ends with the exit call inside", "destroying", "stop call inside", true, JNI_OK, stopped, 1, true},
        {"JVM ends while the stopper attaches", "destroying", "attaching", false, JNI_OK, stopped, 2, true},
        {"attach refused while the JVM waits", "destroying", nullptr, false, JNI_ERR, failed, 1, true},
    };
    service_host = {create_recorded_jvm, run_main_class,   destroy_java_vm,    stop_via_system_exit,
                    java_vm_ended_with_this_thread_inside, fake_end_process, fake_watchdog_sleep};
    config.main_class = "org/example/Main";
    config.set_message(msg_cannot_attach, "Unable to attach thread to the JVM.");
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.stop_with_system_exit = c.with_exit;
        fake_jni jvm;
        reset_java_vm_lifetime();
        jvm.attach_result = c.attach_result;
        jvm.on_call = hold_inside_the_jvm;
        jvm.on_destroy = [] { java->moment("destroying"); };
        host.hold(c.worker_at);
        if (c.stopper_at != nullptr) host.hold(c.stopper_at);
        start();
        ASSERT_TRUE(host.wait_reached(c.worker_at));
        control(service_control_stop);
        ASSERT_TRUE(host.wait_until([&] {
            return c.stopper_at != nullptr ? host.reached.count(c.stopper_at) != 0
                                           : host.threads_running.count(service_stop_thread) == 0;
        }));
        host.release(c.worker_at);
        finish(3);
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, c.final_report}));
        // A stopper held inside comes out with nothing left to count.
        if (c.stopper_at != nullptr) host.release(c.stopper_at);
        ASSERT_TRUE(host.wait_quiet());
        EXPECT_EQ(reports().size(), 3u);
        EXPECT_EQ(jvm.main_calls.size(), c.main_calls);
        EXPECT_EQ(std::count(jvm.calls.begin(), jvm.calls.end(), "FindClass org/example/Main") != 0,
                  c.main_class_loaded);
        EXPECT_EQ(std::count(jvm.calls.begin(), jvm.calls.end(), "DestroyJavaVM"), 1);
        std::vector<std::string> expected_events = {"info The Svc service has started."};
        if (c.attach_result != JNI_OK) expected_events.push_back("error Unable to attach thread to the JVM.");
        expected_events.push_back(c.final_report == stopped ? "info The Svc service has stopped."
                                                            : "error The Svc service failed to start.");
        EXPECT_EQ(event_texts(), expected_events);
        next_run();
    }
}

// The JVM's end as the product makes it; the worker then waits, the
// stoppers still inside counted out, before it leaves the run.
int destroy_then_hold() {
    int left_inside = destroy_java_vm();
    java->moment("destroyed");
    return left_inside;
}

std::atomic<int> stop_event_signals{0};
void count_stop_event_signal(os::handle) { ++stop_event_signals; }

// A stop call that the JVM's end counted out is over with the JVM: what it
// then comes out with, a failure too, changes nothing of the run. Out before
// the worker has left the run for it, it neither turns the final report
// into the failure report nor leaves the run a second time (which would
// keep the worker's signal back); out after the final report, it stores no
// failure.
TEST_F(ServiceRunTest, StopCallCountedOutByTheJvmsEndLeavesTheRunAsItWas) {
    struct {
        const char* what;
        bool with_exit;
        bool out_before_the_worker_leaves;
    } cases[] = {
        {"stop call out before the worker leaves", false, true},
        {"exit call out before the worker leaves", true, true},
        {"stop call out after the final report", false, false},
        {"exit call out after the final report", true, false},
    };
    service_host = {create_recorded_jvm, run_main_class,   destroy_then_hold,  stop_via_system_exit,
                    java_vm_ended_with_this_thread_inside, fake_end_process, fake_watchdog_sleep};
    config.main_class = "org/example/Main";
    config.set_message(msg_cannot_invoke, "Error invoking method: %s");
    os::posix::observe_event_signals(count_stop_event_signal);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.stop_with_system_exit = c.with_exit;
        fake_jni jvm;
        reset_java_vm_lifetime();
        // The stop call, held inside, comes out with an exception pending.
        jvm.on_call = [&jvm](const std::string& call) {
            hold_inside_the_jvm(call);
            const std::string prefix = "CallStaticVoidMethod ";
            if (on_stop_thread && call.rfind(prefix, 0) == 0) jvm.throwing_static_calls.insert(call.substr(prefix.size()));
        };
        jvm.on_destroy = [] { java->moment("destroying"); };
        host.hold("destroying");
        host.hold("stop call inside");
        if (c.out_before_the_worker_leaves) host.hold("destroyed");
        stop_event_signals = 0;
        start();
        ASSERT_TRUE(host.wait_reached("destroying"));
        control(service_control_stop);
        ASSERT_TRUE(host.wait_reached("stop call inside"));
        host.release("destroying");
        if (c.out_before_the_worker_leaves) {
            ASSERT_TRUE(host.wait_reached("destroyed"));
            host.release("stop call inside");
            ASSERT_TRUE(host.wait_until([this] { return host.threads_running.count(service_stop_thread) == 0; }));
            host.release("destroyed");
            ASSERT_TRUE(host.wait_until([this] { return host.threads_running.count(service_worker_thread) == 0; }));
            EXPECT_EQ(stop_event_signals.load(), 1) << "the worker's leave was not the last";
            // Let the main routine go all the same, to see its report.
            if (stop_event_signals.load() == 0) signal_stop_event();
            finish(3);
        } else {
            finish(3);
            host.release("stop call inside");
        }
        ASSERT_TRUE(host.wait_quiet());
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, stopped}));
        EXPECT_TRUE(run_has_succeeded());
        EXPECT_EQ(stop_event_signals.load(), 1);
        // The call did come out failed, and said so.
        EXPECT_EQ(jvm.described, 1);
        std::string call_failed =
            std::string("error Error invoking method: ") + (c.with_exit ? "exit(int)" : "main(java/lang/String[])");
        std::vector<std::string> expected_events = {"info The Svc service has started.", call_failed,
                                                    "info The Svc service has stopped."};
        if (!c.out_before_the_worker_leaves) std::swap(expected_events[1], expected_events[2]);
        EXPECT_EQ(event_texts(), expected_events);
        next_run();
    }
}

TEST_F(ServiceRunTest, JvmThatCannotBeCreatedGivesTheFailureReport) {
    host.create_result = false;
    start();
    finish(2);
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, failed}));
    EXPECT_EQ(event_texts(), (std::vector<std::string>{"info The Svc service has started.",
                                                       "error The Svc service failed to start."}));
    // The run counts as successful before the JVM is created.
    EXPECT_EQ(host.calls_so_far(), (std::vector<std::string>{"create run_succeeded=1"}));
    EXPECT_EQ(manager.dispatched_name, "Svc");
    EXPECT_EQ(manager.handler_name, "Svc");
    EXPECT_TRUE(main_has_finished());
}

TEST_F(ServiceRunTest, MainThatReturnsStopsTheServiceWithoutAControl) {
    host.main_waits = false;
    config.service_interactive = true;  // still reported as an own process
    start();
    finish(2);
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stopped}));
    EXPECT_EQ(host.calls_so_far(),
              (std::vector<std::string>{"create run_succeeded=1", "main s1 s 2", "destroy"}));
    EXPECT_EQ(event_texts(), (std::vector<std::string>{"info The Svc service has started.",
                                                       "info The Svc service has stopped."}));
}

TEST_F(ServiceRunTest, StopThroughTheStopArguments) {
    config.service_stop_arguments = "halt now";
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
    // An interrogation reports the record as it stands.
    control(service_control_interrogate);
    control(service_control_stop);
    finish(4);
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, running, stop_pending, stopped}));
    EXPECT_EQ(host.calls_so_far()[2], "stop main halt now");
    EXPECT_EQ(host.calls_so_far()[3], "destroy");
    EXPECT_TRUE(run_has_succeeded());
}

TEST_F(ServiceRunTest, ShutdownThroughSystemExitWaitsForTheFinalReport) {
    config.stop_with_system_exit = true;
    host.stop_releases = false;
    host.hold("stop");
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
    control(service_control_shutdown);
    // The hook ends the process only after the stopped report.
    ASSERT_TRUE(host.wait_reached("stop"));
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, stopped}));
    EXPECT_EQ(host.calls_so_far()[2], "exit");
    runner.join();
    // The process would end here; let the application's threads go.
    host.release("stop");
    host.release_main();
}

// A stop thread that signals the stop event waits there until the final
// report: whatever it would do after its signal comes too late to count.
void hold_stop_thread_after_its_signal(os::handle) {
    if (on_stop_thread) os::posix::wait_for_service_reports(3, 20000);
}

// The stop call's failure is stored before the run counts as over, at
// whatever moment the application ends: here the application ends while the
// failing stop call has not yet come back.
TEST_F(ServiceRunTest, FailedStopCallGivesTheFailureReportWhateverEndsFirst) {
    host.stop_result = false;
    os::posix::observe_event_signals(hold_stop_thread_after_its_signal);
    for (bool application_ends_first : {false, true}) {
        SCOPED_TRACE(application_ends_first);
        if (application_ends_first) host.hold("stop");
        start();
        ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
        control(service_control_stop);
        if (application_ends_first) {
            ASSERT_TRUE(host.wait_until([this] {
                return host.reached.count("stop") != 0 && host.threads_running.count(service_worker_thread) == 0;
            }));
            EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending}));
            host.release("stop");
        }
        finish(3);
        // Without stop arguments the stop call gets the application
        // arguments (the fake sees the count 0 that stands for them).
        EXPECT_EQ(host.calls_so_far()[2], "stop main");
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, failed}));
        EXPECT_EQ(event_texts().back(), "error The Svc service failed to start.");
        ASSERT_TRUE(host.wait_quiet());
        next_run();
    }
}

TEST_F(ServiceRunTest, WatchdogEndsAStopThatDoesNotComplete) {
    service_host.sleep = sleep_until_stop_call_returned;
    host.stop_releases = false;
    for (bool stop_succeeds : {true, false}) {
        SCOPED_TRACE(stop_succeeds);
        host.stop_result = stop_succeeds;
        start();
        ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 2; }));
        control(service_control_stop);
        finish(3);
        EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending,
                                                               stop_succeeds ? stopped : failed}));
        std::vector<std::string> texts = event_texts();
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[1], "error The Svc service has timed out during a stop request and will be terminated.");
        EXPECT_EQ(texts[2], stop_succeeds ? "info The Svc service has stopped." : "error The Svc service failed to start.");
        EXPECT_EQ(host.watchdog_ms, 30000u);
        // The application still runs, as its threads would when the process
        // ends; let it end, and its late signal lands on this run's event.
        host.release_main();
        ASSERT_TRUE(host.wait_quiet());
        EXPECT_EQ(host.calls_so_far().back(), "destroy");
        ASSERT_TRUE(wait_for_stop_event(20000));
        next_run();
    }
}

// The run counts as successful before the worker exists: a stop whose
// threads cannot start, while the worker has not yet taken its first step,
// gives the stopped report at once, and the worker then does nothing.
TEST_F(ServiceRunTest, RunIsSuccessfulBeforeTheWorkerStarts) {
    host.hold("worker start");
    start();
    ASSERT_TRUE(host.wait_reached("worker start"));
    os::posix::fail_thread_start(true);
    control(service_control_stop);
    os::posix::fail_thread_start(false);
    finish(3);
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running, stop_pending, stopped}));
    host.release("worker start");
    ASSERT_TRUE(host.wait_quiet());
    EXPECT_TRUE(host.calls_so_far().empty());
}

TEST_F(ServiceRunTest, MainClassThatCannotRunEndsTheProcessWithoutAFinalReport) {
    host.main_waits = false;
    host.main_result = false;
    start();
    ASSERT_TRUE(host.wait_until([this] { return host.calls.size() == 3; }));
    EXPECT_EQ(host.calls_so_far()[2], "end -1");
    EXPECT_FALSE(run_has_succeeded());
    EXPECT_EQ(reports(), (std::vector<os::service_status>{running}));
    EXPECT_FALSE(main_has_finished());
    // The process would end here; let the main routine go.
    signal_stop_event();
    runner.join();
}

TEST_F(ServiceRunTest, EventSourceThatCannotBeRegisteredEndsTheMainRoutine) {
    os::posix::record_events(nullptr);
    runner = std::thread(run_as_service);
    runner.join();
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(host.calls_so_far().empty());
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
