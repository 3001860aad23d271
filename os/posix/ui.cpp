#include <cerrno>

#include "os/os.h"
#include "os/posix/hooks.h"

namespace os {
namespace {
std::vector<posix::recorded_box>* box_sink = nullptr;
int box_answer = 0;
}  // namespace

namespace posix {
void record_boxes(std::vector<recorded_box>* sink, int answer) {
    box_sink = sink;
    box_answer = answer;
}
}  // namespace posix

// No windows natively: a box cannot be shown, unless a test records it.
int message_box(handle owner, const char* text, const char* title, std::uint32_t flags) {
    if (box_sink == nullptr) return 0;
    box_sink->push_back({owner, text, title, flags});
    return box_answer;
}

bool window_rect(handle, rect*) {
    errno = ENOSYS;
    return false;
}

void screen_size(long* width, long* height) {
    *width = 0;
    *height = 0;
}

void move_window(handle, long, long, long, long) {}

}  // namespace os
