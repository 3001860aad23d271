#include <atomic>
#include <cstdlib>

#include "launcher/cleanup.h"
#include "launcher/config.h"
#include "launcher/console_setup.h"
#include "launcher/jvm.h"
#include "launcher/output_capture.h"
#include "launcher/service_state.h"
#include "os/library.h"

namespace {

constexpr int formatted_area_size = 4096;
constexpr int converted_area_size = 8192;
constexpr std::uint32_t runtime_text_delay_ms = 100;
constexpr std::uint32_t main_finished_poll_ms = 100;

// What both ending hooks do before the process goes: the cleanup copy, the
// instance mutex, and in service mode the main routine's final report,
// which an abort or a non-zero status makes the failure report. The report
// is waited for after any failure too: a run that failed earlier (a stop
// call, say) is reported as failed rather than not at all.
void prepare_process_end(bool failed) {
    if (config.embedded_file_count > 0 && config.delete_extracted_files) spawn_cleanup_process();
    if (config.launch_kind == launch_kind_windowed && config.instance_mutex != nullptr)
        os::close_handle(config.instance_mutex);
    if (config.service_mode) {
        if (failed) set_run_succeeded(false);
        if (signal_stop_event())
            while (!main_has_finished()) os::sleep_milliseconds(main_finished_poll_ms);
    }
}

}  // namespace

jint JNICALL jvm_vfprintf_hook(FILE*, const char* format, va_list args) {
    char text[formatted_area_size] = {};
    int result = std::vsnprintf(text, sizeof text, format, args);
    // As _vsnprintf answers a text that does not fit: negative, the
    // first 4095 characters kept.
    if (result >= formatted_area_size) result = -1;
    os::sleep_milliseconds(runtime_text_delay_ms);

    if (config.windows_9x) {
        os::write_stderr(text);
        return result;
    }
    char converted[converted_area_size] = {};
    std::int32_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') converted[n++] = '\r';
        converted[n++] = *p;
    }
    append_output_buffer(converted, n);
    return result;
}

void JNICALL jvm_exit_hook(jint status) {
    os::handle hook = console_hook.load();
    if (hook != nullptr) os::unhook_windows_hook(hook);
    prepare_process_end(status != 0);
    std::exit(status);
}

void JNICALL jvm_abort_hook() {
    report_fatal_with_details("%s", "JVM has aborted due to an internal error.");
    prepare_process_end(true);
    std::abort();
}
