// The launcher's Java host in a process of its own, natively, with the
// configuration of a test case:
//
//   tessaly-java-host --bundle=FILE [--kind=N] [--service] [--stop=call|exit]
//                     [--stop-after=FILE] [--stop-delay=MS] [--] ARGUMENTS...
//
// Without --service it is the launcher's own start-up sequence of launch
// kind N. With --service it is the service host itself, run by a service
// manager of the test's (natively there is none): its worker creates the JVM
// and runs the main class, and, with --stop, a stop control comes once the
// file named by --stop-after exists and MS milliseconds more have passed, as
// from a slow service manager (with --stop=early at once, while the JVM is
// being created); the file of that name ending in ".sent" then says that the
// control has been handled. Every status report is said as it is made; the
// final one as "final report: stopped" or "failed". Message
// boxes, the error dialog and events have no window or log here: they are
// recorded and written to standard output, with "host: " in front, when the
// process ends (through exit or abort), as is the thread that ends it. Texts
// are escaped: \r \n \\.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/launch.h"
#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/run_main.h"
#include "launcher/service_state.h"
#include "launcher/startup.h"
#include "launcher/text.h"
#include "os/dialog.h"
#include "os/posix/hooks.h"
#include "os/service.h"
#include "service/service_run.h"

namespace {

// Never destroyed: the runtime's threads may still report while the
// process ends.
auto& boxes = *new std::vector<os::posix::recorded_box>;
auto& window_calls = *new std::vector<std::string>;
auto& events = *new std::vector<os::posix::recorded_event>;
std::atomic<bool> reported{false};

void say(const std::string& line) {
    std::string text = "host: " + line + "\n";
    // Unbuffered, as Java's own output is, so that the order holds.
    if (::write(1, text.data(), text.size()) < 0) return;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string thread_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void report_records() {
    if (reported.exchange(true)) return;
    say("ending on thread " + thread_name());
    for (const auto& box : boxes) say("box " + box.title + ": " + escaped(box.text));
    for (const std::string& call : window_calls) {
        // The dialog's two texts: the message it paints and the details field.
        for (auto [prefix, what] : {std::pair<const char*, const char*>{"draw_path_text 0x10 1001 ", "dialog message"},
                                    {"set_dialog_item_text 0x10 1002 ", "dialog details"}})
            if (call.rfind(prefix, 0) == 0) say(std::string(what) + ": " + escaped(call.substr(std::strlen(prefix))));
    }
    for (const auto& event : events)
        say("event " + std::string(event.type == event_type_error ? "error" : "information") + ": " +
            escaped(event.text));
}

void on_abort(int) {
    report_records();
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

// The service manager's stop control, once the application says it is
// ready (or at once), and `delay_ms` later.
void send_stop(std::string ready_file, int delay_ms) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready_file.empty() && access(ready_file.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > limit) {
            say("the application never became ready");
            std::_Exit(70);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    os::posix::send_service_control(service_control_stop);
    // The application may wait for this, to know that the stop has come.
    if (!ready_file.empty()) std::ofstream(ready_file + ".sent").close();
}

void say_report(const os::service_status& status) {
    if (status.current_state != service_state_stopped) return;
    say(std::string("final report: ") + (status.win32_exit_code == 0 ? "stopped" : "failed"));
}

bool run_main_and_say(std::int32_t count, char** arguments, bool stopper, bool (*may_call_main)()) {
    bool result = run_main_class(count, arguments, stopper, may_call_main);
    if (stopper) say("stop call result " + std::to_string(result));
    return result;
}

bool exit_and_say() {
    bool result = stop_via_system_exit();
    say("stop call result " + std::to_string(result));
    return result;
}

std::atomic<bool> creating{false};

bool create_and_note() {
    creating = true;
    bool created = create_java_vm();
    creating = false;
    return created;
}

int destroy_and_say() {
    int left_inside = destroy_java_vm();
    say("worker: JVM destroyed");
    if (left_inside > 0) say("worker: stoppers left inside " + std::to_string(left_inside));
    return left_inside;
}

// The service host's run under a service manager of our own; the
// application's arguments are the configured start arguments.
int run_service(const std::string& stop, const std::string& ready_file, int stop_delay_ms) {
    auto& manager = *new os::posix::fake_service_manager;
    manager.on_report = say_report;
    os::posix::use_fake_service_manager(&manager);
    service_host.create_java_vm = create_and_note;
    service_host.run_main_class = run_main_and_say;
    service_host.stop_via_system_exit = exit_and_say;
    service_host.destroy_java_vm = destroy_and_say;
    if (stop == "early") {
        // Once the handler exists: the first report is made after it.
        std::thread([] {
            os::posix::wait_for_service_reports(1, 60000);
            send_stop("", 0);
        }).detach();
    } else if (!stop.empty()) {
        std::thread([ready_file, stop_delay_ms] {
            os::posix::wait_for_service_reports(1, 60000);
            send_stop(ready_file, stop_delay_ms);
        }).detach();
    }
    run_as_service();
    // A hook that signalled ends the process itself, with the application's
    // status or through abort: returning now would race it with status 0.
    if (creating || java_vm_lifetime() == jvm_lifetime::running) std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    int kind = 0;
    int stop_delay_ms = 0;
    bool service = false;
    std::string bundle_file, stop, ready_file;
    int first = 1;
    for (; first < argc; ++first) {
        std::string a = argv[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (a.rfind("--", 0) != 0) break;
        if (a.rfind("--bundle=", 0) == 0) bundle_file = a.substr(9);
        else if (a.rfind("--kind=", 0) == 0) kind = std::atoi(a.c_str() + 7);
        else if (a == "--service") service = true;
        else if (a.rfind("--stop=", 0) == 0) stop = a.substr(7);
        else if (a.rfind("--stop-after=", 0) == 0) ready_file = a.substr(13);
        else if (a.rfind("--stop-delay=", 0) == 0) stop_delay_ms = std::atoi(a.c_str() + 13);
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 64;
        }
    }
    std::ifstream in(bundle_file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "no bundle %s\n", bundle_file.c_str());
        return 64;
    }
    auto& bundle = *new std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    os::posix::set_resource_bundle(bundle.data(), bundle.size());
    os::posix::record_boxes(&boxes, 1);
    os::posix::record_window_calls(&window_calls, {{os::wm_paint, 0, 0}});
    os::posix::record_events(&events);
    std::atexit(report_records);
    signal(SIGABRT, on_abort);

    // The program's own name, then the application's arguments.
    argv[first - 1] = argv[0];
    int count = argc - first + 1;
    char** arguments = argv + first - 1;
    if (!service) {
        int status = launcher_main(count, arguments, kind);
        say("launcher returned " + std::to_string(status));
        return status;
    }

    config.launch_kind = kind;
    config.set_message(msg_access_error, load_resource_string(msg_access_error));
    if (!save_startup_directory() || !enter_executable_directory()) return 0;
    load_configuration();
    return run_service(stop, ready_file, stop_delay_ms);
}
