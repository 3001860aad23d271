#include <windows.h>

#include "os/splash.h"
#include "os/win32/window_calls.h"

namespace os {

namespace win = win32::win;
namespace {

const char procedure_property[] = "TessalyWindowProcedure";

LRESULT CALLBACK window_trampoline(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto procedure = reinterpret_cast<window_procedure>(win::GetPropA(window, procedure_property));
    if (message == WM_NCDESTROY) win::RemovePropA(window, procedure_property);
    if (procedure == nullptr) return win::DefWindowProcA(window, message, wparam, lparam);
    return procedure(window, message, wparam, lparam);
}

struct thread_start {
    thread_routine routine;
};

DWORD WINAPI thread_trampoline(LPVOID parameter) {
    thread_routine routine = static_cast<thread_start*>(parameter)->routine;
    delete static_cast<thread_start*>(parameter);
    return routine(nullptr);
}

struct visit_request {
    window_visitor visit;
    std::intptr_t data;
};

BOOL CALLBACK enum_trampoline(HWND window, LPARAM parameter) {
    auto* request = reinterpret_cast<visit_request*>(parameter);
    return request->visit(window, request->data) != 0 ? TRUE : FALSE;
}

}  // namespace

handle create_bitmap_popup(const char* title) {
    return win::CreateWindowExA(0, "STATIC", title, WS_POPUP | SS_BITMAP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::intptr_t procedure_of(handle window) { return win::GetWindowLongPtrA(static_cast<HWND>(window), GWLP_WNDPROC); }

bool subclass_window(handle window, window_procedure procedure) {
    HWND w = static_cast<HWND>(window);
    if (!win::SetPropA(w, procedure_property, reinterpret_cast<HANDLE>(procedure))) return false;
    return win::SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_trampoline)) != 0;
}

std::intptr_t call_window_procedure(std::intptr_t procedure, handle window, std::uint32_t message,
                                    std::uintptr_t wparam, std::intptr_t lparam) {
    return win::CallWindowProcA(reinterpret_cast<WNDPROC>(procedure), static_cast<HWND>(window), message, wparam,
                           lparam);
}

handle load_bitmap(std::uint32_t id) { return win::LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)); }

void set_static_bitmap(handle window, handle bitmap) {
    win::SendMessageA(static_cast<HWND>(window), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

void place_window(handle window, long x, long y) {
    win::SetWindowPos(static_cast<HWND>(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_window(handle window, bool visible) { win::ShowWindow(static_cast<HWND>(window), visible ? SW_SHOW : SW_HIDE); }

bool set_timer(handle window, std::uintptr_t id, std::uint32_t milliseconds) {
    return win::SetTimer(static_cast<HWND>(window), id, milliseconds, nullptr) != 0;
}

void kill_timer(handle window, std::uintptr_t id) { win::KillTimer(static_cast<HWND>(window), id); }

void run_message_loop() {
    MSG message;
    // -1 (an error) ends the loop too rather than spinning on it.
    while (win::GetMessageA(&message, nullptr, 0, 0) > 0) {
        win::TranslateMessage(&message);
        win::DispatchMessageA(&message);
    }
}

void post_quit_message(int exit_code) { win::PostQuitMessage(exit_code); }

void post_quit_to(handle window) { win::PostMessageA(static_cast<HWND>(window), WM_QUIT, 0, 0); }

void enumerate_windows(window_visitor visit, std::intptr_t data) {
    visit_request request{visit, data};
    win::EnumWindows(enum_trampoline, reinterpret_cast<LPARAM>(&request));
}

std::uint32_t window_process_id(handle window) {
    DWORD process = 0;
    win::GetWindowThreadProcessId(static_cast<HWND>(window), &process);
    return process;
}

bool is_window_visible(handle window) { return win::IsWindowVisible(static_cast<HWND>(window)) == TRUE; }

void lock_desktop_update(bool lock) { win::LockWindowUpdate(lock ? win::GetDesktopWindow() : nullptr); }

bool start_thread(thread_routine routine) {
    auto* start = new thread_start{routine};
    HANDLE thread = CreateThread(nullptr, 0, thread_trampoline, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace os
