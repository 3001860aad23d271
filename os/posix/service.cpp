#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "os/service.h"

namespace os {
namespace {

struct auto_reset_event {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

// Events live as long as the process, as the service's stop event does:
// never destroyed, not even at exit, where a thread may still wait on one.
std::mutex events_mutex;
std::deque<auto_reset_event>& events = *new std::deque<auto_reset_event>;

std::mutex status_mutex;

}  // namespace

handle create_auto_reset_event() {
    std::lock_guard<std::mutex> guard(events_mutex);
    return &events.emplace_back();
}

bool signal_event(handle event) {
    if (event == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* e = static_cast<auto_reset_event*>(event);
    {
        std::lock_guard<std::mutex> guard(e->mutex);
        e->set = true;
    }
    e->signalled.notify_one();
    return true;
}

bool wait_for_event(handle event, std::uint32_t milliseconds) {
    if (event == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* e = static_cast<auto_reset_event*>(event);
    std::unique_lock<std::mutex> guard(e->mutex);
    auto is_set = [e] { return e->set; };
    if (milliseconds == wait_forever) {
        e->signalled.wait(guard, is_set);
    } else if (!e->signalled.wait_for(guard, std::chrono::milliseconds(milliseconds), is_set)) {
        errno = ETIMEDOUT;
        return false;
    }
    e->set = false;
    return true;
}

void enter_service_status_lock() { status_mutex.lock(); }

void leave_service_status_lock() { status_mutex.unlock(); }

}  // namespace os
