// What older systems lack is found at run time in a system DLL that the
// executable has loaded anyway, so that the import table never names it and
// the executable still starts there.
#pragma once

#include <windows.h>

namespace os::win32 {

// Null when the module is not loaded or has no such function.
template <typename Function>
Function loaded_system_function(const char* module, const char* name) {
    HMODULE loaded = GetModuleHandleA(module);
    FARPROC found = loaded != nullptr ? GetProcAddress(loaded, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
}

}  // namespace os::win32
