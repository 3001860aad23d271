#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "os/posix/hooks.h"
#include "os/registry.h"
#include "os/service.h"

namespace os {
namespace {

struct auto_reset_event {
    std::mutex mutex;
    std::condition_variable signalled;
    bool set = false;
};

// Events live as long as the process, as the service's stop event does:
// never destroyed, since exit() may come while a thread waits on one.
std::mutex events_mutex;
std::deque<auto_reset_event>& events = *new std::deque<auto_reset_event>;

std::mutex status_mutex;
// Who holds the status lock, so that a report can tell whether it was made
// under it.
std::atomic<std::thread::id> status_lock_owner{};

posix::fake_service_manager* fake = nullptr;
std::atomic<void (*)(handle)> signal_observer{nullptr};

// A handle of the fake manager: the manager itself or one service.
struct fake_handle {
    bool is_manager;
    std::string name;
};
int status_handle_tag;

bool fail(std::uint32_t error) {
    errno = static_cast<int>(error);
    return false;
}

bool unavailable() { return fail(ENOSYS); }

std::string hex(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", n);
    return text;
}

handle new_handle(bool is_manager, const std::string& name) {
    ++fake->open_handles;
    return new fake_handle{is_manager, name};
}

}  // namespace

namespace posix {
void use_fake_service_manager(fake_service_manager* manager) { fake = manager; }

bool wait_for_service_reports(std::size_t count, std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(fake->mutex);
    return fake->reported.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                   [count] { return fake->reports.size() >= count; });
}

void send_service_control(std::uint32_t control) { fake->handler(control); }

void observe_event_signals(void (*observer)(handle event)) { signal_observer.store(observer); }
}  // namespace posix

handle open_service_manager(std::uint32_t access) {
    if (fake == nullptr) return unavailable(), nullptr;
    fake->calls.push_back("open_manager " + hex(access));
    if (fake->manager_error != 0) return fail(fake->manager_error), nullptr;
    return new_handle(true, "");
}

handle open_service(handle manager, const char* name, std::uint32_t access) {
    if (fake == nullptr || manager == nullptr) return unavailable(), nullptr;
    fake->calls.push_back(std::string("open_service ") + name + " " + hex(access));
    if (fake->services.count(name) == 0) return fail(error_service_does_not_exist), nullptr;
    if (fake->open_error != 0) return fail(fake->open_error), nullptr;
    return new_handle(false, name);
}

handle create_service(handle manager, const service_registration& r) {
    if (fake == nullptr || manager == nullptr) return unavailable(), nullptr;
    fake->calls.push_back(std::string("create ") + r.name);
    if (fake->create_error != 0) return fail(fake->create_error), nullptr;
    if (fake->services.count(r.name) != 0) return fail(1073), nullptr;  // ERROR_SERVICE_EXISTS
    posix::fake_service s;
    s.display_name = r.display_name;
    s.desired_access = r.desired_access;
    s.service_type = r.service_type;
    s.start_type = r.start_type;
    s.error_control = r.error_control;
    s.command_line = r.command_line;
    s.has_dependencies = r.dependencies != nullptr;
    for (const char* d = r.dependencies; d != nullptr && *d != '\0'; d += std::strlen(d) + 1)
        s.dependencies.push_back(d);
    fake->services[r.name] = s;
    // The service's own key, as the service manager makes it.
    registry_create_key(registry_root::local_machine,
                        (std::string("SYSTEM\\CurrentControlSet\\Services\\") + r.name).c_str());
    return new_handle(false, r.name);
}

bool delete_service(handle service) {
    if (fake == nullptr || service == nullptr) return unavailable();
    auto* h = static_cast<fake_handle*>(service);
    fake->calls.push_back("delete " + h->name);
    if (fake->delete_error != 0) return fail(fake->delete_error);
    fake->services.erase(h->name);
    return true;
}

void close_service_handle(handle h) {
    if (fake == nullptr || h == nullptr) return;
    auto* sh = static_cast<fake_handle*>(h);
    fake->calls.push_back(sh->is_manager ? std::string("close manager") : "close " + sh->name);
    --fake->open_handles;
    delete sh;
}

bool start_service_dispatcher(const char* name, service_main_routine main) {
    if (fake == nullptr) return unavailable();
    if (fake->dispatcher_error != 0) return fail(fake->dispatcher_error);
    fake->dispatched_name = name;
    std::thread service([main, name] {
        char* argv[] = {const_cast<char*>(name), nullptr};
        main(1, argv);
    });
    service.join();
    return true;
}

handle register_service_control_handler(const char* name, service_control_routine handler) {
    if (fake == nullptr) return unavailable(), nullptr;
    fake->handler_name = name;
    fake->handler = handler;
    return &status_handle_tag;
}

bool set_service_status(handle status_handle, const service_status& status) {
    if (fake == nullptr || status_handle == nullptr) return unavailable();
    {
        std::lock_guard<std::mutex> guard(fake->mutex);
        fake->reports.push_back(status);
        fake->reports_under_lock.push_back(status_lock_owner.load() == std::this_thread::get_id());
        fake->last_status_handle = status_handle;
    }
    fake->reported.notify_all();
    if (fake->on_report != nullptr) fake->on_report(status);
    return true;
}

handle create_auto_reset_event() {
    std::lock_guard<std::mutex> guard(events_mutex);
    return &events.emplace_back();
}

bool signal_event(handle event) {
    if (event == nullptr) return fail(EINVAL);
    auto* e = static_cast<auto_reset_event*>(event);
    {
        std::lock_guard<std::mutex> guard(e->mutex);
        e->set = true;
    }
    e->signalled.notify_one();
    if (auto observe = signal_observer.load()) observe(event);
    return true;
}

bool wait_for_event(handle event, std::uint32_t milliseconds) {
    if (event == nullptr) return fail(EINVAL);
    auto* e = static_cast<auto_reset_event*>(event);
    std::unique_lock<std::mutex> guard(e->mutex);
    auto is_set = [e] { return e->set; };
    if (milliseconds == wait_forever) {
        e->signalled.wait(guard, is_set);
    } else if (!e->signalled.wait_for(guard, std::chrono::milliseconds(milliseconds), is_set)) {
        return fail(ETIMEDOUT);
    }
    e->set = false;
    return true;
}

void enter_service_status_lock() {
    status_mutex.lock();
    status_lock_owner.store(std::this_thread::get_id());
}

void leave_service_status_lock() {
    status_lock_owner.store(std::thread::id());
    status_mutex.unlock();
}

}  // namespace os
