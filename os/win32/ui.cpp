#include <windows.h>

#include "os/os.h"
#include "os/win32/window_calls.h"

namespace os {

namespace win = win32::win;

int message_box(handle owner, const char* text, const char* title, std::uint32_t flags) {
    return win::MessageBoxA(static_cast<HWND>(owner), text, title, flags);
}

bool window_rect(handle window, rect* r) {
    RECT wr;
    if (!win::GetWindowRect(static_cast<HWND>(window), &wr)) return false;
    *r = {wr.left, wr.top, wr.right, wr.bottom};
    return true;
}

void screen_size(long* width, long* height) {
    *width = win::GetSystemMetrics(SM_CXSCREEN);
    *height = win::GetSystemMetrics(SM_CYSCREEN);
}

void move_window(handle window, long x, long y, long width, long height) {
    win::MoveWindow(static_cast<HWND>(window), x, y, width, height, TRUE);
}

}  // namespace os
