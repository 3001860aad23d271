#include <windows.h>

#include "os/splash.h"

namespace os {
namespace {

const char procedure_property[] = "TessalyWindowProcedure";

LRESULT CALLBACK window_trampoline(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto procedure = reinterpret_cast<window_procedure>(GetPropA(window, procedure_property));
    if (message == WM_NCDESTROY) RemovePropA(window, procedure_property);
    if (procedure == nullptr) return DefWindowProcA(window, message, wparam, lparam);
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
    return CreateWindowExA(0, "STATIC", title, WS_POPUP | SS_BITMAP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

std::intptr_t procedure_of(handle window) { return GetWindowLongPtrA(static_cast<HWND>(window), GWLP_WNDPROC); }

bool subclass_window(handle window, window_procedure procedure) {
    HWND w = static_cast<HWND>(window);
    if (!SetPropA(w, procedure_property, reinterpret_cast<HANDLE>(procedure))) return false;
    return SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_trampoline)) != 0;
}

std::intptr_t call_window_procedure(std::intptr_t procedure, handle window, std::uint32_t message,
                                    std::uintptr_t wparam, std::intptr_t lparam) {
    return CallWindowProcA(reinterpret_cast<WNDPROC>(procedure), static_cast<HWND>(window), message, wparam,
                           lparam);
}

handle load_bitmap(std::uint32_t id) { return LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)); }

void set_static_bitmap(handle window, handle bitmap) {
    SendMessageA(static_cast<HWND>(window), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

void place_window(handle window, long x, long y) {
    SetWindowPos(static_cast<HWND>(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_window(handle window, bool visible) { ShowWindow(static_cast<HWND>(window), visible ? SW_SHOW : SW_HIDE); }

bool set_timer(handle window, std::uintptr_t id, std::uint32_t milliseconds) {
    return SetTimer(static_cast<HWND>(window), id, milliseconds, nullptr) != 0;
}

void kill_timer(handle window, std::uintptr_t id) { KillTimer(static_cast<HWND>(window), id); }

void run_message_loop() {
    MSG message;
    // -1 (an error) ends the loop too rather than spinning on it.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void post_quit_message(int exit_code) { PostQuitMessage(exit_code); }

void post_quit_to(handle window) { PostMessageA(static_cast<HWND>(window), WM_QUIT, 0, 0); }

void enumerate_windows(window_visitor visit, std::intptr_t data) {
    visit_request request{visit, data};
    EnumWindows(enum_trampoline, reinterpret_cast<LPARAM>(&request));
}

std::uint32_t window_process_id(handle window) {
    DWORD process = 0;
    GetWindowThreadProcessId(static_cast<HWND>(window), &process);
    return process;
}

bool is_window_visible(handle window) { return IsWindowVisible(static_cast<HWND>(window)) == TRUE; }

void lock_desktop_update(bool lock) { LockWindowUpdate(lock ? GetDesktopWindow() : nullptr); }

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
