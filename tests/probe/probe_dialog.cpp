// Error details commands:
//   `error_dialog [--kind=N] [--service=SOURCE] [--disabled] [--second=MSG]
//       DETAILS MESSAGE` reports MESSAGE (as the value of "%s") with DETAILS
//       through show_error_with_details. Texts take \r, \n and \\ escapes,
//       and `@N:C` stands for N characters C. Prints `dialog_window=HWND`
//       once the dialog has recorded its window, and after the report
//       `returned=1` with `window_after`, `message_after` and
//       `details_after` (the process-wide values, 0 when cleared). With
//       --second, another thread reports MSG (details "second details")
//       once the first dialog is open, and prints `second_returned=1`.
//   `dialog_fields HWND` reads the top-level window HWND (hexadecimal, as
//       `windows` prints it): `focus_id` (the control with the keyboard focus),
//       `close_box=X,Y` (the middle of the caption's close box), and of
//       its edit control 1002 `line_count` and `line_N` (escaped).
//   `text_extent TEXT` prints the width and height of TEXT on the screen in
//       gdi32's stock fonts: `gui_font=W,H` (DEFAULT_GUI_FONT) and
//       `system_font=W,H` (SYSTEM_FONT, what a device context starts with).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/error_dialog.h"
#include "launcher/messages.h"
#include "tests/probe/probe.h"

namespace {

std::string hwnd_text(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return p == nullptr ? "0" : buf;
}

std::string second_message;

// Prints the dialog's window once it is recorded (and a second one's).
DWORD WINAPI watch_dialog_window(LPVOID) {
    os::handle seen = nullptr;
    for (;;) {
        os::handle now = error_dialog_window.load();
        if (now != nullptr && now != seen) {
            probe_print("dialog_window", hwnd_text(now));
            seen = now;
        }
        Sleep(5);
    }
}

DWORD WINAPI report_second(LPVOID) {
    while (error_dialog_window.load() == nullptr) Sleep(5);
    show_error_with_details("second details", "%s", second_message.c_str());
    probe_print("second_returned", "1");
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: error_dialog [--kind=N] [--service=SOURCE] [--disabled] [--second=MSG] "
                         "DETAILS MESSAGE\n");
    return 2;
}

int probe_error_dialog(int argc, char** argv) {
    config.launch_kind = launch_kind_windowed;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* option = argv[i];
        if (std::strncmp(option, "--kind=", 7) == 0) {
            config.launch_kind = std::atoi(option + 7);
        } else if (std::strcmp(option, "--disabled") == 0) {
            messages_enabled = false;
        } else if (std::strncmp(option, "--service=", 10) == 0) {
            config.service_mode = true;
            event_source = os::register_event_source(option + 10);
        } else if (std::strncmp(option, "--second=", 9) == 0) {
            second_message = probe_unescaped(option + 9);
        } else {
            return usage();
        }
    }
    if (argc - i != 2) return usage();
    std::string details = probe_unescaped(argv[i]);
    std::string message = probe_unescaped(argv[i + 1]);

    CloseHandle(CreateThread(nullptr, 0, watch_dialog_window, nullptr, 0, nullptr));
    HANDLE second = nullptr;
    if (!second_message.empty()) second = CreateThread(nullptr, 0, report_second, nullptr, 0, nullptr);
    show_error_with_details(details.c_str(), "%s", message.c_str());
    probe_print("returned", "1");
    if (second != nullptr) {
        WaitForSingleObject(second, 60000);
        CloseHandle(second);
    }
    probe_print("window_after", hwnd_text(error_dialog_window.load()));
    probe_print("message_after", hwnd_text(error_dialog_message.load()));
    probe_print("details_after", hwnd_text(error_dialog_details.load()));
    std::fflush(stdout);
    // The watcher never ends on its own.
    ExitProcess(0);
}

int probe_dialog_fields(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_fields HWND\n");
        return 2;
    }
    HWND dialog = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
    // Said out loud: a silent status 1 is what the harness takes for Wine
    // failing to start the program.
    if (!IsWindow(dialog)) {
        std::fprintf(stderr, "no window %s\n", argv[1]);
        return 1;
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr)
        probe_print("focus_id", std::to_string(GetDlgCtrlID(info.hwndFocus)));
    // The middle of the caption's close box, as the non-client area draws it.
    RECT frame{};
    GetWindowRect(dialog, &frame);
    int border = GetSystemMetrics(SM_CXDLGFRAME);
    probe_print("close_box", std::to_string(frame.right - border - GetSystemMetrics(SM_CXSIZE) / 2) + "," +
                                 std::to_string(frame.top + border + GetSystemMetrics(SM_CYSIZE) / 2));
    HWND edit = GetDlgItem(dialog, 1002);
    if (edit == nullptr) {
        std::fprintf(stderr, "the window has no control 1002\n");
        return 1;
    }
    std::vector<char> text(65536);
    DWORD_PTR length = 0;
    SendMessageTimeoutA(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        probe_answer_ms, &length);
    std::string all(text.data(), length < text.size() ? length : 0);
    LRESULT lines = SendMessageA(edit, EM_GETLINECOUNT, 0, 0);
    probe_print("line_count", std::to_string(lines));
    for (LRESULT n = 0; n < lines; ++n) {
        LRESULT start = SendMessageA(edit, EM_LINEINDEX, n, 0);
        LRESULT size = SendMessageA(edit, EM_LINELENGTH, start, 0);
        std::string line = start >= 0 && static_cast<std::size_t>(start + size) <= all.size()
                               ? all.substr(start, size)
                               : std::string("<outside>");
        probe_print(("line_" + std::to_string(n)).c_str(), probe_escaped(line));
    }
    return 0;
}

int probe_text_extent(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_extent TEXT\n");
        return 2;
    }
    std::string text = probe_unescaped(argv[1]);
    HDC screen = GetDC(nullptr);
    const struct {
        const char* name;
        int font;
    } fonts[] = {{"gui_font", DEFAULT_GUI_FONT}, {"system_font", SYSTEM_FONT}};
    for (const auto& f : fonts) {
        HGDIOBJ kept = SelectObject(screen, GetStockObject(f.font));
        SIZE size{};
        GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(screen, kept);
        probe_print(f.name, std::to_string(size.cx) + "," + std::to_string(size.cy));
    }
    ReleaseDC(nullptr, screen);
    return 0;
}

probe_registration error_dialog_registration("error_dialog", probe_error_dialog);
probe_registration text_extent_registration("text_extent", probe_text_extent);
probe_registration dialog_fields_registration("dialog_fields", probe_dialog_fields);

}  // namespace
