#include <windows.h>

#include "os/dialog.h"
#include "os/win32/window_calls.h"

namespace os {

namespace win = win32::win;

static_assert(wm_close == WM_CLOSE && wm_paint == WM_PAINT && wm_nchittest == WM_NCHITTEST &&
              wm_initdialog == WM_INITDIALOG && wm_command == WM_COMMAND && wm_syscommand == WM_SYSCOMMAND &&
              wm_timer == WM_TIMER && sc_close == SC_CLOSE && id_ok == IDOK && id_cancel == IDCANCEL &&
              ht_client == HTCLIENT);

namespace {

// The procedure of the dialog that runs on this thread: dialog procedures
// are always called on the thread that made the dialog.
thread_local window_procedure current_dialog_procedure = nullptr;

INT_PTR CALLBACK dialog_trampoline(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    window_procedure procedure = current_dialog_procedure;
    return procedure != nullptr ? procedure(dialog, message, wparam, lparam) : FALSE;
}

struct dialog_lock {
    CRITICAL_SECTION section;
    dialog_lock() { InitializeCriticalSection(&section); }
};
dialog_lock lock;

}  // namespace

std::intptr_t dialog_box(std::uint32_t template_id, window_procedure procedure) {
    window_procedure previous = current_dialog_procedure;
    current_dialog_procedure = procedure;
    INT_PTR result = win::DialogBoxParamA(nullptr, MAKEINTRESOURCEA(template_id), nullptr, dialog_trampoline, 0);
    current_dialog_procedure = previous;
    return result;
}

void end_dialog(handle dialog, std::intptr_t result) { win::EndDialog(static_cast<HWND>(dialog), result); }

void set_error_icon(handle dialog, int control_id) {
    HICON icon = win::LoadIconA(nullptr, IDI_ERROR);
    win::SendMessageA(win::GetDlgItem(static_cast<HWND>(dialog), control_id), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void hide_dialog_item(handle dialog, int control_id) {
    win::ShowWindow(win::GetDlgItem(static_cast<HWND>(dialog), control_id), SW_HIDE);
}

void set_dialog_item_text(handle dialog, int control_id, const char* text) {
    win::SetWindowTextA(win::GetDlgItem(static_cast<HWND>(dialog), control_id), text);
}

bool set_foreground_window(handle window) { return win::SetForegroundWindow(static_cast<HWND>(window)) != FALSE; }

void draw_path_text(handle dialog, int control_id, const char* text) {
    HWND window = static_cast<HWND>(dialog);
    RECT place{};
    win::GetWindowRect(win::GetDlgItem(window, control_id), &place);
    POINT corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
    win::ScreenToClient(window, &corners[0]);
    win::ScreenToClient(window, &corners[1]);
    RECT area = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};

    PAINTSTRUCT paint;
    HDC dc = win::BeginPaint(window, &paint);
    if (dc == nullptr) return;
    HGDIOBJ kept = win::SelectObject(dc, win::GetStockObject(DEFAULT_GUI_FONT));
    win::SetBkColor(dc, win::GetSysColor(COLOR_BTNFACE));
    win::DrawTextA(dc, text, -1, &area, DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
    win::SelectObject(dc, kept);
    win::EndPaint(window, &paint);
}

void enter_dialog_lock() { EnterCriticalSection(&lock.section); }
void leave_dialog_lock() { LeaveCriticalSection(&lock.section); }

}  // namespace os
