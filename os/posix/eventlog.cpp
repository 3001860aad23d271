#include <cerrno>
#include <mutex>

#include "os/os.h"
#include "os/posix/hooks.h"

namespace os {
namespace {
std::vector<posix::recorded_event>* event_sink = nullptr;
int recording_source = 0;
// Reports come from several threads at once, as the event log takes them.
std::mutex sink_lock;
}  // namespace

namespace posix {
void record_events(std::vector<recorded_event>* sink) {
    std::lock_guard<std::mutex> guard(sink_lock);
    event_sink = sink;
}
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
    std::lock_guard<std::mutex> guard(sink_lock);
    if (event_sink == nullptr || source == nullptr) {
        errno = ENOSYS;
        return false;
    }
    event_sink->push_back({source, type, event_id, text});
    return true;
}

}  // namespace os
