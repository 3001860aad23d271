#include <windows.h>

#include "os/os.h"

namespace os {

int message_box(handle owner, const char* text, const char* title, std::uint32_t flags) {
    return MessageBoxA(static_cast<HWND>(owner), text, title, flags);
}

bool window_rect(handle window, rect* r) {
    RECT wr;
    if (!GetWindowRect(static_cast<HWND>(window), &wr)) return false;
    *r = {wr.left, wr.top, wr.right, wr.bottom};
    return true;
}

void screen_size(long* width, long* height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

void move_window(handle window, long x, long y, long width, long height) {
    MoveWindow(static_cast<HWND>(window), x, y, width, height, TRUE);
}

}  // namespace os
