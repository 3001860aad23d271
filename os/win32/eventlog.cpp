#include <windows.h>

#include "os/os.h"

namespace os {

handle register_event_source(const char* name) { return RegisterEventSourceA(nullptr, name); }

bool report_event(handle source, std::uint16_t type, std::uint32_t event_id, const char* text) {
    const char* strings[1] = {text};
    return ReportEventA(static_cast<HANDLE>(source), type, 0, event_id, nullptr, 1, 0, strings, nullptr) != FALSE;
}

}  // namespace os
