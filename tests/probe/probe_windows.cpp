// `windows [TITLE]`: the visible top-level windows of every process (only
// those captioned TITLE when given) and their child windows, one line each,
// fields separated by tabs, texts escaped (\r, \n, \t, \\):
//   window HWND PROCESS_ID CLASS TITLE LEFT,TOP,RIGHT,BOTTOM STYLE X_WINDOW
//   child  PARENT_HWND ID CLASS TEXT LEFT,TOP,RIGHT,BOTTOM STYLE
// Texts are read with WM_GETTEXT, as another program would read them.
// X_WINDOW is the X window that Wine's X11 driver made for the window (0 for
// none): it carries the Linux process id, by which a test finds the windows
// of its own program. Last comes `foreground=HWND`.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/probe/probe.h"

namespace {

std::string window_text(HWND window) {
    std::vector<char> text(65536);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, probe_answer_ms, &length))
        return "";
    text[length < text.size() ? length : text.size() - 1] = '\0';
    return probe_escaped(text.data());
}

std::string class_of(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string rect_of(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    return buf;
}

std::string style_of(HWND window) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
    return buf;
}

BOOL CALLBACK print_child(HWND child, LPARAM parent) {
    std::printf("child\t%p\t%d\t%s\t%s\t%s\t%s\n", reinterpret_cast<void*>(parent),
                static_cast<int>(static_cast<short>(GetDlgCtrlID(child))), class_of(child).c_str(),
                window_text(child).c_str(), rect_of(child).c_str(), style_of(child).c_str());
    return TRUE;
}

BOOL CALLBACK print_window(HWND window, LPARAM title) {
    if (!IsWindowVisible(window)) return TRUE;
    std::string text = window_text(window);
    if (title != 0 && text != reinterpret_cast<const char*>(title)) return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Wine's X11 driver keeps the X window of each top-level window in this property.
    auto x_window = reinterpret_cast<unsigned long long>(GetPropA(window, "__wine_x11_whole_window"));
    std::printf("window\t%p\t%lu\t%s\t%s\t%s\t%s\t%llu\n", static_cast<void*>(window),
                static_cast<unsigned long>(process), class_of(window).c_str(), text.c_str(), rect_of(window).c_str(),
                style_of(window).c_str(), x_window);
    EnumChildWindows(window, print_child, reinterpret_cast<LPARAM>(window));
    return TRUE;
}

int probe_windows(int argc, char** argv) {
    EnumWindows(print_window, argc > 1 ? reinterpret_cast<LPARAM>(argv[1]) : 0);
    std::printf("foreground=%p\n", static_cast<void*>(GetForegroundWindow()));
    std::fflush(stdout);
    return 0;
}

probe_registration registration("windows", probe_windows);

}  // namespace
