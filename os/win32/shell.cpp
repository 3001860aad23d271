#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "os/shell.h"
#include "os/win32/window_calls.h"

namespace os {

namespace win = win32::win;
namespace {

// The record as it was before its three trailing fields (pvReserved,
// dwReserved, FlagsEx): 76 bytes in the 32-bit layout, 136 in the 64-bit
// one, whose pointers are twice as wide. The dialog takes this older size
// as a request for the classic explorer dialog without the places bar.
constexpr DWORD save_record_size = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(sizeof(void*) != 4 || save_record_size == 76, "32-bit record size");
static_assert(sizeof(void*) != 8 || save_record_size == 136, "64-bit record size");
static_assert(save_record_size == offsetof(OPENFILENAMEA, pvReserved), "no trailing fields");

}  // namespace

void debug_output(const char* text) { OutputDebugStringA(text); }

int save_file_dialog(const save_file_request& request) {
    OPENFILENAMEA record;
    std::memset(&record, 0, sizeof record);
    record.lStructSize = save_record_size;
    record.hwndOwner = static_cast<HWND>(request.owner);
    record.hInstance = static_cast<HINSTANCE>(request.instance);
    record.lpstrFile = request.file;
    record.nMaxFile = request.file_size;
    record.lpstrInitialDir = request.initial_directory;
    record.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT;
    record.lpstrDefExt = request.default_extension;
    return win::GetSaveFileNameA(&record);
}

void bring_window_to_top(handle window) { win::BringWindowToTop(static_cast<HWND>(window)); }
void set_focus(handle window) { win::SetFocus(static_cast<HWND>(window)); }

std::intptr_t shell_execute_open(const char* path) {
    HINSTANCE result = win::ShellExecuteA(nullptr, "open", path, nullptr, "", SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result);
}

char* clipboard_text() {
    if (!win::IsClipboardFormatAvailable(CF_TEXT)) return nullptr;
    if (!win::OpenClipboard(nullptr)) return nullptr;
    char* copy = nullptr;
    HANDLE block = win::GetClipboardData(CF_TEXT);
    if (block != nullptr) {
        const char* text = static_cast<const char*>(GlobalLock(block));
        if (text != nullptr) {
            // Another program's block need not end in a zero: the copy is
            // one byte larger than the block and stops at the block's end.
            SIZE_T size = GlobalSize(block);
            copy = static_cast<char*>(std::calloc(size + 1, 1));
            if (copy != nullptr) {
                const void* nul = std::memchr(text, '\0', size);
                std::memcpy(copy, text, nul != nullptr ? static_cast<const char*>(nul) - text : size);
            }
            GlobalUnlock(block);
        }
    }
    win::CloseClipboard();
    return copy;
}

bool replace_clipboard_text(const char* text) {
    if (!win::OpenClipboard(nullptr)) return false;
    win::EmptyClipboard();
    bool put = true;
    if (text != nullptr) {
        put = false;
        std::size_t size = std::strlen(text) + 1;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
        if (block != nullptr) {
            void* data = GlobalLock(block);
            if (data != nullptr) {
                std::memcpy(data, text, size);
                // Unlocked before the hand-over: the clipboard owns the
                // block from then on and must be free to move it.
                GlobalUnlock(block);
                put = win::SetClipboardData(CF_TEXT, block) != nullptr;
            }
            if (!put) GlobalFree(block);
        }
    }
    win::CloseClipboard();
    return put;
}

}  // namespace os
