#include "os/win32/window_calls.h"

namespace os::win32 {
namespace {

const char* const library_names[] = {"user32.dll", "gdi32.dll", "comdlg32.dll", "shell32.dll"};

std::atomic<HMODULE> modules[sizeof library_names / sizeof library_names[0]];

}  // namespace

void* window_entry_point(window_library library, const char* name) {
    auto index = static_cast<std::size_t>(library);
    HMODULE module = modules[index].load(std::memory_order_acquire);
    if (module == nullptr) {
        // Found as the import table found them before. A second thread
        // that races here only takes one more reference.
        module = LoadLibraryA(library_names[index]);
        if (module == nullptr) return nullptr;
        modules[index].store(module, std::memory_order_release);
    }
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

}  // namespace os::win32
