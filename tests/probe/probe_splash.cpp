// `splash [OPTIONS]`: starts the splash thread of the probe's executable
// (its bitmap 8000) and watches it. OPTIONS set the configuration:
// --seconds=N, --until-window, --title=T; and schedule events, in ms after
// the start (or after the release, with TESSALY_PROBE_HOLD_FILE set: the
// probe then holds once the splash is up, until that file exists):
//   --app-after=MS     a visible top-level window of the probe, captioned
//                      "Probe application", made the foreground window;
//   --dialog-after=MS  an error details dialog on a thread of its own;
//   --both-after=MS    the dialog and then the window, with the splash
//                      thread suspended until both are visible;
//   --close-after=MS   WM_CLOSE posted to the splash window;
//   --give-up=MS       how long to wait for the thread's end (30000).
// Prints the splash window as it is once up (`splash_window`,
// `thread_started`, `visible`, `rect`, `style`, `title`, `hit_center`,
// `hit_corner`), then when the splash thread has ended: `ended` (0 when it
// did not end in time), `ended_after_ms`, `visible_window_count`,
// `application_window`, `app_window`, `dialog_window`, and 300 ms later
// `foreground`. Windows are printed as hexadecimal handles, none as 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/config.h"
#include "launcher/error_dialog.h"
#include "launcher/splash.h"
#include "tests/probe/probe.h"

namespace {

std::string hwnd_text(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return p == nullptr ? "0" : buf;
}

// Runs the messages of the probe's own windows while waiting `ms` (or
// until `handle` is signalled); true when it was.
bool pump(DWORD ms, HANDLE handle = nullptr) {
    DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        DWORD now = GetTickCount();
        if (static_cast<LONG>(end - now) <= 0) return handle != nullptr && WaitForSingleObject(handle, 0) == 0;
        DWORD result = MsgWaitForMultipleObjects(handle != nullptr ? 1 : 0, &handle, FALSE,
                                                 end - now < 10 ? end - now : 10, QS_ALLINPUT);
        if (handle != nullptr && result == WAIT_OBJECT_0) return true;
    }
}

HWND make_application_window() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = "TessalyProbeApplication";
    RegisterClassA(&cls);
    HWND window = CreateWindowExA(0, cls.lpszClassName, "Probe application", WS_OVERLAPPEDWINDOW, 60, 60, 300,
                                  200, nullptr, nullptr, cls.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return window;
}

DWORD WINAPI dialog_thread(LPVOID) {
    config.launch_kind = launch_kind_windowed;
    show_error_with_details("Details of the error", "%s", "Error during the splash");
    return 0;
}

HANDLE open_dialog() {
    HANDLE thread = CreateThread(nullptr, 0, dialog_thread, nullptr, 0, nullptr);
    for (unsigned waited = 0; waited < probe_answer_ms && error_dialog_window.load() == nullptr; waited += 5) Sleep(5);
    return thread;
}

long option_value(const char* arg, const char* name) {
    std::size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 ? std::atol(arg + n) : -1;
}

int probe_splash(int argc, char** argv) {
    long app_after = -1, dialog_after = -1, both_after = -1, close_after = -1, give_up = 30000;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        long v;
        if (std::strncmp(a, "--seconds=", 10) == 0)
            config.splash_seconds = std::atoi(a + 10);
        else if (std::strcmp(a, "--until-window") == 0)
            config.splash_until_window = true;
        else if (std::strncmp(a, "--title=", 8) == 0)
            config.splash_title = a + 8;
        else if ((v = option_value(a, "--app-after=")) >= 0)
            app_after = v;
        else if ((v = option_value(a, "--dialog-after=")) >= 0)
            dialog_after = v;
        else if ((v = option_value(a, "--both-after=")) >= 0)
            both_after = v;
        else if ((v = option_value(a, "--close-after=")) >= 0)
            close_after = v;
        else if ((v = option_value(a, "--give-up=")) >= 0)
            give_up = v;
        else {
            std::fprintf(stderr, "usage: splash [--seconds=N] [--until-window] [--title=T] [--app-after=MS] "
                                 "[--dialog-after=MS] [--both-after=MS] [--close-after=MS] [--give-up=MS]\n");
            return 2;
        }
    }

    DWORD start = GetTickCount();
    start_splash_thread();
    for (unsigned waited = 0; waited < probe_answer_ms && splash_window.load() == nullptr; waited += 5) Sleep(5);
    HWND splash = static_cast<HWND>(splash_window.load());
    probe_print("splash_window", hwnd_text(splash));
    if (splash == nullptr) return 1;
    HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(splash, nullptr));
    probe_print("thread_started", thread != nullptr ? "1" : "0");
    // Shown at the end of its creation, unless its bitmap is missing: a
    // message sent to it is answered once its thread takes messages, that
    // is when the creation is over.
    SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_NORMAL, probe_answer_ms, nullptr);
    RECT r{};
    GetWindowRect(splash, &r);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    probe_print("visible", IsWindowVisible(splash) ? "1" : "0");
    probe_print("rect", buf);
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(GetWindowLongA(splash, GWL_STYLE)));
    probe_print("style", buf);
    char title[256] = "";
    GetWindowTextA(splash, title, sizeof title);
    probe_print("title", title);
    POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    probe_print("hit_center", std::to_string(SendMessageA(splash, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y))));
    probe_print("hit_corner", std::to_string(SendMessageA(splash, WM_NCHITTEST, 0, MAKELPARAM(r.left, r.top))));

    const char* hold = std::getenv("TESSALY_PROBE_HOLD_FILE");
    if (hold != nullptr && *hold != '\0') {
        probe_print("holding", "1");
        while (GetFileAttributesA(hold) == INVALID_FILE_ATTRIBUTES && WaitForSingleObject(thread, 20) != 0) {}
        start = GetTickCount();
    }

    HWND app = nullptr;
    bool ended = false;
    for (;;) {
        long now = static_cast<long>(GetTickCount() - start);
        // The earliest due event first, one at a time: after a slow start
        // several are due at once, and they must still come in their order.
        long* next = nullptr;
        for (long* event : {&app_after, &dialog_after, &both_after, &close_after})
            if (*event >= 0 && now >= *event && (next == nullptr || *event < *next)) next = event;
        if (next == &app_after) {
            app = make_application_window();
        } else if (next == &dialog_after) {
            CloseHandle(open_dialog());
        } else if (next == &both_after) {
            SuspendThread(thread);
            CloseHandle(open_dialog());
            app = make_application_window();
            // The dialog is recorded before it is shown.
            HWND dialog = static_cast<HWND>(error_dialog_window.load());
            for (unsigned waited = 0; dialog != nullptr && !IsWindowVisible(dialog) && waited < probe_answer_ms;
                 waited += 10)
                pump(10);
            ResumeThread(thread);
        } else if (next == &close_after) {
            PostMessageA(splash, WM_CLOSE, 0, 0);
        }
        if (next != nullptr) *next = -1;
        if (pump(5, thread)) {
            ended = true;
            break;
        }
        if (now > give_up) break;
    }
    probe_print("ended", ended ? "1" : "0");
    probe_print("ended_after_ms", std::to_string(GetTickCount() - start));
    probe_print("visible_window_count", std::to_string(visible_window_count));
    probe_print("application_window", hwnd_text(application_window));
    probe_print("app_window", hwnd_text(app));
    probe_print("dialog_window", hwnd_text(error_dialog_window.load()));
    pump(300);
    probe_print("foreground", hwnd_text(GetForegroundWindow()));
    std::fflush(stdout);
    // An open dialog ends with the process.
    ExitProcess(0);
}

probe_registration registration("splash", probe_splash);

}  // namespace
