// Shell commands, each `shell OPERATION [ARGS]`:
//   set_clipboard TEXT     set_clipboard_text (TEXT `--none` for no text,
//                          `@N:C` for N characters C), then what the
//                          clipboard holds (below);
//   get_clipboard          get_clipboard_text as `text` (escaped, or
//                          `<none>`), then what the clipboard holds: `formats`
//                          (how many) and `text_block` (the CF_TEXT block's
//                          size, -1 when there is none);
//   put_raw_text N C       N bytes C without a terminating zero as CF_TEXT;
//   put_picture            empties the clipboard and puts only a bitmap on it;
//   hold_clipboard         holds the clipboard open until released (see
//                          TESSALY_PROBE_HOLD_FILE);
//   open PATH              shell_open;
//   save_file DIR NAME     choose_save_file (DIR `--none` for none) in a
//                          buffer of 260: `result` and `file`;
//   focus                  two windows of its own, the second in front, then
//                          focus_window(first, edit control of the first):
//                          `foreground_is_first`, `focus_is_edit`,
//                          `first_above_second`;
//   trace TEXT             debug_trace("<%s|%d>", TEXT, 42), then
//                          debug_trace("%s", TEXT).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/shell_helpers.h"
#include "tests/probe/probe.h"

namespace {

void print_clipboard_state() {
    long long text_block = -1;
    int formats = -1;
    if (OpenClipboard(nullptr)) {
        formats = CountClipboardFormats();
        HANDLE block = GetClipboardData(CF_TEXT);
        if (block != nullptr) text_block = static_cast<long long>(GlobalSize(block));
        CloseClipboard();
    }
    probe_print("formats", std::to_string(formats));
    probe_print("text_block", std::to_string(text_block));
}

void print_text(char* text) {
    probe_print("text", text != nullptr ? probe_escaped(text) : "<none>");
    std::free(text);
}

HWND plain_window(const char* title, HWND parent, const char* cls = "STATIC") {
    DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE | WS_TABSTOP : WS_OVERLAPPEDWINDOW;
    return CreateWindowExA(0, cls, title, style, 100, 100, 300, 200, parent, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

void pump_messages() {
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

bool above(HWND upper, HWND lower) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == upper) return true;
        if (w == lower) return false;
    }
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: shell set_clipboard TEXT | get_clipboard | put_raw_text N C | put_picture | "
                         "hold_clipboard | open PATH | save_file DIR NAME | focus | trace TEXT\n");
    return 2;
}

int probe_shell(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string operation = argv[1];
    if (operation == "set_clipboard" && argc == 3) {
        std::string text = probe_repeated(argv[2]);
        set_clipboard_text(std::strcmp(argv[2], "--none") == 0 ? nullptr : text.c_str());
        print_clipboard_state();
    } else if (operation == "get_clipboard" && argc == 2) {
        print_text(get_clipboard_text());
        print_clipboard_state();
    } else if (operation == "put_raw_text" && argc == 4) {
        SIZE_T size = std::strtoul(argv[2], nullptr, 10);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memset(GlobalLock(block), argv[3][0], size);
        GlobalUnlock(block);
        bool put = OpenClipboard(nullptr) && EmptyClipboard() && SetClipboardData(CF_TEXT, block) != nullptr;
        CloseClipboard();
        probe_print("put", put ? "1" : "0");
    } else if (operation == "put_picture" && argc == 2) {
        HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
        bool put = OpenClipboard(nullptr) && EmptyClipboard() && SetClipboardData(CF_BITMAP, bitmap) != nullptr;
        CloseClipboard();
        probe_print("put", put ? "1" : "0");
        print_clipboard_state();
    } else if (operation == "hold_clipboard" && argc == 2) {
        // With a window: Wine lets every opener without one in at once.
        HWND owner = plain_window("tessaly clipboard holder", nullptr);
        bool opened = OpenClipboard(owner);
        probe_print("opened", opened ? "1" : "0");
        probe_hold_until_released();
        if (opened) CloseClipboard();
        DestroyWindow(owner);
    } else if (operation == "open" && argc == 3) {
        shell_open(argv[2]);
        probe_print("returned", "1");
    } else if (operation == "save_file" && argc == 4) {
        char file[260];
        std::snprintf(file, sizeof file, "%s", argv[3]);
        const char* directory = std::strcmp(argv[2], "--none") == 0 ? nullptr : argv[2];
        int result = choose_save_file(GetModuleHandleA(nullptr), nullptr, directory, file, sizeof file);
        probe_print("result", std::to_string(result));
        probe_print("file", probe_escaped(file));
    } else if (operation == "focus" && argc == 2) {
        HWND first = plain_window("tessaly first", nullptr);
        HWND edit = plain_window("", first, "EDIT");
        HWND second = plain_window("tessaly second", nullptr);
        ShowWindow(first, SW_SHOWNORMAL);
        ShowWindow(second, SW_SHOWNORMAL);
        SetForegroundWindow(second);
        pump_messages();
        probe_print("second_in_front", GetForegroundWindow() == second && above(second, first) ? "1" : "0");
        focus_window(first, edit);
        pump_messages();
        probe_print("foreground_is_first", GetForegroundWindow() == first ? "1" : "0");
        probe_print("focus_is_edit", GetFocus() == edit ? "1" : "0");
        probe_print("first_above_second", above(first, second) ? "1" : "0");
        DestroyWindow(second);
        DestroyWindow(first);
    } else if (operation == "trace" && argc == 3) {
        std::string text = probe_repeated(argv[2]);
        debug_trace("<%s|%d>", text.c_str(), 42);
        debug_trace("%s", text.c_str());
        probe_print("traced", "1");
    } else {
        return usage();
    }
    return 0;
}

probe_registration registration("shell", probe_shell);

}  // namespace
