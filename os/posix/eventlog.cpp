#include <cerrno>

#include "os/os.h"
#include "os/posix/hooks.h"

namespace os {
namespace {
std::vector<posix::recorded_event>* event_sink = nullptr;
int recording_source = 0;
}  // namespace

namespace posix {
void record_events(std::vector<recorded_event>* sink) { event_sink = sink; }
}  // namespace posix

// There is no event log natively, unless a test records the reports.
handle register_event_source(const char*) {
    if (event_sink == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return &recording_source;
}

bool report_event(handle source, std::uint16_t type, std::uint32_t event_id, const char* text) {
    if (event_sink == nullptr || source == nullptr) {
        errno = ENOSYS;
        return false;
    }
    event_sink->push_back({source, type, event_id, text});
    return true;
}

}  // namespace os
