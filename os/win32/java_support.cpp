#include <windows.h>

#include <atomic>

#include "os/java_support.h"

namespace os {
namespace {

// SetConsoleCtrlHandler calls a routine without data of its own.
std::atomic<console_ctrl_routine> ctrl_routine{nullptr};

BOOL WINAPI ctrl_trampoline(DWORD event) {
    console_ctrl_routine routine = ctrl_routine.load();
    return routine != nullptr && routine(event) ? TRUE : FALSE;
}

using special_folder_function = BOOL(WINAPI*)(HWND owner, LPSTR path, int csidl, BOOL create);

}  // namespace

bool add_console_ctrl_handler(console_ctrl_routine routine) {
    ctrl_routine.store(routine);
    return SetConsoleCtrlHandler(ctrl_trampoline, TRUE) != FALSE;
}

handle find_special_folder_lookup() {
    HMODULE shell = LoadLibraryA("SHELL32.DLL");
    if (shell == nullptr) return nullptr;
    return reinterpret_cast<handle>(GetProcAddress(shell, "SHGetSpecialFolderPathA"));
}

bool special_folder_path(handle lookup, int csidl, char* buf, std::size_t size) {
    // The function writes up to MAX_PATH characters and takes no size.
    if (lookup == nullptr || size < MAX_PATH + 1) return false;
    buf[0] = '\0';
    auto function = reinterpret_cast<special_folder_function>(lookup);
    return function(nullptr, buf, csidl, FALSE) != FALSE;
}

int ansi_to_utf16(const char* text, std::uint16_t* units, int capacity) {
    static_assert(sizeof(wchar_t) == sizeof(std::uint16_t), "UTF-16 wchar_t");
    return MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(units), capacity);
}

}  // namespace os
