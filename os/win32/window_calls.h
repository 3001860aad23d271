// The window libraries (user32, gdi32, comdlg32, shell32), bound on first
// use. A console launch that never opens a window then never loads them:
// loading user32 alone costs more than the rest of a start, and on Windows
// it makes the process a GUI process.
//
// Each function below has the signature of the Win32 function of the same
// name and is called as win::Name(...). When its library or entry point is
// missing, it does nothing and fails as the function itself reports a
// failure (0, FALSE or null; -1 for DialogBoxParamA) with the loader's error
// (ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND) as the last error.
#pragma once

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <atomic>
#include <type_traits>
#include <utility>

namespace os::win32 {

enum class window_library { user32, gdi32, comdlg32, shell32 };

// The address of `name` in `library`, which is loaded on the first call;
// null with the last error set when either cannot be found.
void* window_entry_point(window_library library, const char* name);

template <typename Function, typename Result, typename... Args>
Result call_bound(std::atomic<void*>& entry, window_library library, const char* name, Result failure,
                  Args... args) {
    void* address = entry.load(std::memory_order_acquire);
    if (address == nullptr) {
        address = window_entry_point(library, name);
        if (address == nullptr) return failure;
        entry.store(address, std::memory_order_release);
    }
    return reinterpret_cast<Function>(address)(args...);
}

template <typename Function, typename... Args>
void call_bound_void(std::atomic<void*>& entry, window_library library, const char* name, Args... args) {
    void* address = entry.load(std::memory_order_acquire);
    if (address == nullptr) {
        address = window_entry_point(library, name);
        if (address == nullptr) return;
        entry.store(address, std::memory_order_release);
    }
    reinterpret_cast<Function>(address)(args...);
}

}  // namespace os::win32

// Two levels, so that a name that windows.h defines as another (on 32-bit
// Windows GetWindowLongPtrA is GetWindowLongA) is bound by its real name.
#define TESSALY_BOUND_OR(library, name, failure) TESSALY_BOUND_OR_(library, name, failure)
#define TESSALY_BOUND_OR_(library, name, failure)                                                         \
    template <typename... Args>                                                                          \
    inline auto name(Args... args) {                                                                     \
        using result = decltype(std::declval<decltype(&::name)>()(args...));                             \
        static std::atomic<void*> entry{nullptr};                                                        \
        return ::os::win32::call_bound<decltype(&::name)>(entry, ::os::win32::window_library::library,   \
                                                          #name, static_cast<result>(failure), args...); \
    }
#define TESSALY_BOUND(library, name) TESSALY_BOUND_OR(library, name, 0)
#define TESSALY_BOUND_VOID(library, name) TESSALY_BOUND_VOID_(library, name)
#define TESSALY_BOUND_VOID_(library, name)                                                                  \
    template <typename... Args>                                                                            \
    inline void name(Args... args) {                                                                       \
        static std::atomic<void*> entry{nullptr};                                                          \
        ::os::win32::call_bound_void<decltype(&::name)>(entry, ::os::win32::window_library::library, #name, \
                                                        args...);                                          \
    }

namespace os::win32::win {

// Message boxes, dialogs, windows and painting.
TESSALY_BOUND(user32, MessageBoxA)
TESSALY_BOUND_OR(user32, DialogBoxParamA, -1)
TESSALY_BOUND(user32, EndDialog)
TESSALY_BOUND(user32, GetDlgItem)
TESSALY_BOUND(user32, LoadIconA)
TESSALY_BOUND(user32, SendMessageA)
TESSALY_BOUND(user32, PostMessageA)
TESSALY_BOUND(user32, ShowWindow)
TESSALY_BOUND(user32, ShowWindowAsync)
TESSALY_BOUND(user32, SetWindowTextA)
TESSALY_BOUND(user32, GetWindowTextA)
TESSALY_BOUND(user32, SetForegroundWindow)
TESSALY_BOUND(user32, BringWindowToTop)
TESSALY_BOUND(user32, SetFocus)
TESSALY_BOUND(user32, GetWindowRect)
TESSALY_BOUND(user32, MoveWindow)
TESSALY_BOUND(user32, SetWindowPos)
TESSALY_BOUND(user32, ScreenToClient)
TESSALY_BOUND(user32, GetSystemMetrics)
TESSALY_BOUND(user32, GetSysColor)
TESSALY_BOUND(user32, BeginPaint)
TESSALY_BOUND(user32, EndPaint)
TESSALY_BOUND(user32, DrawTextA)
TESSALY_BOUND(user32, CreateWindowExA)
TESSALY_BOUND(user32, GetWindowLongPtrA)
TESSALY_BOUND(user32, SetWindowLongPtrA)
TESSALY_BOUND(user32, CallWindowProcA)
TESSALY_BOUND(user32, DefWindowProcA)
TESSALY_BOUND(user32, GetPropA)
TESSALY_BOUND(user32, SetPropA)
TESSALY_BOUND(user32, RemovePropA)
TESSALY_BOUND(user32, LoadBitmapA)
TESSALY_BOUND(user32, SetTimer)
TESSALY_BOUND(user32, KillTimer)
TESSALY_BOUND(user32, GetMessageA)
TESSALY_BOUND(user32, TranslateMessage)
TESSALY_BOUND(user32, DispatchMessageA)
TESSALY_BOUND_VOID(user32, PostQuitMessage)
TESSALY_BOUND(user32, EnumWindows)
TESSALY_BOUND(user32, GetWindowThreadProcessId)
TESSALY_BOUND(user32, IsWindowVisible)
TESSALY_BOUND(user32, GetDesktopWindow)
TESSALY_BOUND(user32, LockWindowUpdate)
TESSALY_BOUND(user32, SetWindowsHookExA)
TESSALY_BOUND(user32, CallNextHookEx)
TESSALY_BOUND(user32, UnhookWindowsHookEx)
TESSALY_BOUND(user32, wsprintfA)
// The clipboard.
TESSALY_BOUND(user32, IsClipboardFormatAvailable)
TESSALY_BOUND(user32, OpenClipboard)
TESSALY_BOUND(user32, CloseClipboard)
TESSALY_BOUND(user32, EmptyClipboard)
TESSALY_BOUND(user32, GetClipboardData)
TESSALY_BOUND(user32, SetClipboardData)
// Drawing.
TESSALY_BOUND(gdi32, GetStockObject)
TESSALY_BOUND(gdi32, SelectObject)
TESSALY_BOUND_OR(gdi32, SetBkColor, CLR_INVALID)
// The save-file dialog and the shell.
TESSALY_BOUND(comdlg32, GetSaveFileNameA)
TESSALY_BOUND(shell32, ShellExecuteA)

}  // namespace os::win32::win
