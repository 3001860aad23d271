#include "service/service_run.h"

#include <atomic>
#include <cstdlib>

#include "launcher/config.h"
#include "launcher/jvm.h"
#include "launcher/messages.h"
#include "launcher/run_main.h"
#include "launcher/text.h"
#include "os/library.h"
#include "launcher/service_state.h"

namespace {

void exit_process(int status) { std::exit(status); }

// A change of the record and its report, as one step under the lock.
template <typename Change>
void report_status(Change change) {
    service_status_guard guard;
    change(service_state.status);
    os::set_service_status(service_state.status_handle, service_state.status);
}

// A thread nothing waits for; false (last error kept) when it cannot start.
bool start_unwaited_thread(os::thread_routine routine) {
    os::handle thread = os::start_thread(routine, nullptr);
    if (thread == nullptr) return false;
    os::close_thread(thread);
    return true;
}

// A run counts as failed from its first failure on: success is stored once,
// before the worker starts, so a failed stop call is not undone by an
// application that ends well afterwards.
void note_failure(bool succeeded) {
    if (!succeeded) set_run_succeeded(false);
}

// Where the run stands for a stop. Before `main` is called (its class
// loaded and initialised included) a stop needs no call, only that `main`
// is never made; from then until the JVM is gone it needs a stop call;
// afterwards nothing. The same word counts the parties
// that must be done before the stop event is signalled: the worker until the
// JVM is gone, and each stop call until it has stored its outcome (or the
// JVM's end has counted it out, still inside), so that a failed stop call is
// never reported as a clean stop.
enum run_stage : std::uint32_t { stage_starting, stage_stop_requested, stage_in_main, stage_ended };
constexpr std::uint32_t stage_bits = 3;
constexpr std::uint32_t one_party = 4;
std::atomic<std::uint32_t> run_state{stage_starting | one_party};

std::uint32_t stage_of(std::uint32_t state) { return state & stage_bits; }

// Moves the stage from `from` to `to`, keeping the parties; false when the
// stage was another.
bool move_stage(std::uint32_t from, std::uint32_t to) {
    std::uint32_t state = run_state.load();
    while (stage_of(state) == from)
        if (run_state.compare_exchange_weak(state, (state & ~stage_bits) | to)) return true;
    return false;
}

// True when the stop needs a call, which then counts as a party. Before
// `main` the stop is only noted: the worker then never calls it.
bool stop_needs_call() {
    std::uint32_t state = run_state.load();
    for (;;) {
        std::uint32_t stage = stage_of(state);
        std::uint32_t next;
        if (stage == stage_starting)
            next = (state & ~stage_bits) | stage_stop_requested;
        else if (stage == stage_in_main)
            next = state + one_party;
        else
            return false;
        if (run_state.compare_exchange_weak(state, next)) return stage == stage_in_main;
    }
}

// Parties are done; the last one signals the stop event.
void leave_run(std::uint32_t parties = 1) {
    if (run_state.fetch_sub(parties * one_party) / one_party == parties) signal_stop_event();
}

// Asked right before the application's `main` is called: from here on a
// stop needs a call. False when a stop came first.
bool enter_main() { return move_stage(stage_starting, stage_in_main); }

}  // namespace

service_host_calls service_host = {create_java_vm, run_main_class, destroy_java_vm, stop_via_system_exit,
                                   java_vm_ended_with_this_thread_inside, exit_process, os::sleep_milliseconds};

void run_as_service() {
    config.service_mode = true;
    if (!os::start_service_dispatcher(config.service_name.c_str(), service_main)) {
        config.service_mode = false;
        show_error_with_reason(INTERNAL_ERROR_RC000003);
    }
}

void OS_SERVICE_CALL service_main(os::service_word, char**) {
    // Before the handler exists, so that no stop can be lost.
    run_state = stage_starting | one_party;
    const char* name = config.service_name.c_str();
    os::handle source = os::register_event_source(name);
    if (source == nullptr) return;
    event_source = source;
    service_state.status_handle = os::register_service_control_handler(name, service_control_handler);
    show_message_info(msg_service_started, name);
    report_status([](os::service_status& s) {
        s = os::service_status{};
        s.service_type = service_type_own_process;
        s.current_state = service_state_running;
        s.controls_accepted = service_accepts_stop_and_shutdown;
    });

    os::handle stop_event = os::create_auto_reset_event();
    if (stop_event == nullptr) {
        show_error_with_reason(INTERNAL_ERROR_RC000004);
    } else {
        service_state.stop_event = stop_event;
        // Marked here rather than on the worker's first step, so that a stop
        // call that fails before the worker runs is not undone by it.
        set_run_succeeded(true);
        if (start_unwaited_thread(service_worker_thread)) {
            wait_for_stop_event();
        } else {
            set_run_succeeded(false);
            show_error_with_reason(INTERNAL_ERROR_RC000005);
        }
    }

    bool succeeded = run_has_succeeded();
    if (succeeded)
        show_message_info(msg_service_stopped, name);
    else
        show_message_error(msg_service_failed, name);
    report_status([succeeded](os::service_status& s) {
        s.current_state = service_state_stopped;
        if (!succeeded) {
            s.win32_exit_code = error_service_specific;
            s.service_specific_exit_code = service_failure_code;
        }
        s.wait_hint = 0;
    });
    mark_main_finished();
}

void OS_SERVICE_CALL service_control_handler(os::service_word control) {
    bool stopping = control == service_control_stop || control == service_control_shutdown;
    bool reported_final = false;
    report_status([stopping, &reported_final](os::service_status& s) {
        reported_final = s.current_state == service_state_stopped;
        if (!stopping || reported_final) return;
        s.current_state = service_state_stop_pending;
        s.wait_hint = stop_wait_hint_ms;
    });
    // After the final report there is nothing left to stop. Before `main` a
    // stop is decided here and needs no thread.
    if (!stopping || reported_final) return;
    if (stop_needs_call() && !start_unwaited_thread(service_stop_thread)) {
        show_last_system_error();
        leave_run();
    }
    if (!start_unwaited_thread(service_stop_watchdog)) {
        show_last_system_error();
        signal_stop_event();
    }
}

os::thread_result OS_THREAD_CALL service_worker_thread(void*) {
    std::uint32_t parties = 1;
    // A stop that came first: nothing to create, and nothing of the
    // application is loaded.
    if (stage_of(run_state.load()) != stage_stop_requested) {
        if (!service_host.create_java_vm()) {
            set_run_succeeded(false);
        } else {
            if (stage_of(run_state.load()) != stage_stop_requested) {
                argument_list arguments = split_arguments(config.service_start_arguments.c_str(), false);
                if (!service_host.run_main_class(arguments.count, arguments.items, false, enter_main)) {
                    set_run_succeeded(false);
                    service_host.end_process(-1);
                    return 0;
                }
            }
            // A stop while the JVM waits for the application's threads still
            // makes its call: that may be what ends them. A stop call still
            // inside when the JVM has ended is over with it: the runtime
            // froze it there, or it comes out with nothing left to stop.
            parties += static_cast<std::uint32_t>(service_host.destroy_java_vm());
            move_stage(stage_in_main, stage_ended);
        }
    }
    leave_run(parties);
    return 0;
}

// Started only once `main` has been called, as one of the run's parties.
os::thread_result OS_THREAD_CALL service_stop_thread(void*) {
    bool stopped;
    if (config.stop_with_system_exit) {
        stopped = service_host.stop_via_system_exit();
    } else {
        argument_list arguments = split_arguments(config.service_stop_arguments.c_str(), false);
        stopped = service_host.run_main_class(arguments.count, arguments.items, true, nullptr);
    }
    // Counted out by the JVM's end, whose worker has left for it.
    if (service_host.ended_with_stopper_inside()) return 0;
    note_failure(stopped);
    leave_run();
    return 0;
}

os::thread_result OS_THREAD_CALL service_stop_watchdog(void*) {
    service_host.sleep(watchdog_ms);
    show_message_error(msg_service_timed_out, config.service_name.c_str());
    signal_stop_event();
    return 0;
}
