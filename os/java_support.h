// What running the Java application needs from the system besides the JVM:
// the console control handler, the user's special folders and the ANSI to
// UTF-16 conversion of every text handed to Java. Natively there is no
// console control and there are no special folders; texts convert from the
// current locale's multibyte form (UTF-8 in the C locale).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace os {

// A console control handler with a portable signature: true when the event
// was handled.
using console_ctrl_routine = bool (*)(std::uint32_t event);
// SetConsoleCtrlHandler(routine, TRUE); one routine per process.
bool add_console_ctrl_handler(console_ctrl_routine routine);
constexpr std::uint32_t ctrl_logoff_event = 5;

// LoadLibraryA("SHELL32.DLL"), which stays loaded, then GetProcAddress of
// "SHGetSpecialFolderPathA"; null when either fails.
handle find_special_folder_lookup();
// The lookup with no owner window, `csidl`, and no creation of a missing
// folder, into `buf` of at least 261 bytes; false when it fails.
bool special_folder_path(handle lookup, int csidl, char* buf, std::size_t size);
constexpr int csidl_personal = 0x05;
constexpr int csidl_appdata = 0x1a;
constexpr int csidl_local_appdata = 0x1c;

// MultiByteToWideChar(CP_ACP, 0) over `text` with its terminator: the
// number of UTF-16 units, the terminator counted, written into `units`
// when `capacity` is not 0 (learning the length first). 0 on failure.
int ansi_to_utf16(const char* text, std::uint16_t* units, int capacity);

}  // namespace os
