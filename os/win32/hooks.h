// Seams of the Windows build's OS layer for the tests' probe: what a test
// cannot bring about under Wine, put in place by a stand-in.
#pragma once

#include <windows.h>

namespace os::win32 {

// GetTempPath2A's signature. kernel32 offers the function on Windows 11 and
// Server 2022, and on Windows 10 1607 and Server 2016 since their March 2025
// updates; Wine 8 lacks it. While a stand-in is set, the temporary
// directory asks it in place of the system's; null asks the system again.
using temp_path_function = DWORD(WINAPI*)(DWORD length, LPSTR buffer);
void use_temp_path_function(temp_path_function stand_in);

}  // namespace os::win32
