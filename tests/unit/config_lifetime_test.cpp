#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/config.h"
#include "launcher/jvm.h"
#include "tests/unit/test_support.h"

namespace {

std::atomic<long> reads{0};
std::atomic<bool> armed{false};

// Destroyed after the launcher's own statics (this file's objects come
// first in the link), so its wait falls behind any destructor that the
// configuration record could have: a read during the wait would touch freed
// memory.
struct late_reader_check {
    ~late_reader_check() {
        if (!armed.load()) return;
        long before = reads.load();
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (reads.load() < before + 3 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    }
} late_check;

void read_messages_forever() {
    for (;;) {
        std::string text = config.message(msg_access_error);
        text += config.main_class;
        if (text.empty()) std::abort();
        reads.fetch_add(1);
    }
}

}  // namespace

// The exit hook ends the process through exit() while other threads still
// read messages; under AddressSanitizer a freed record would end the
// process with a report instead of the status.
TEST(ConfigLifetimeDeathTest, ThreadReadsMessagesWhileTheExitHookEndsTheProcess) {
    reset_launcher_state();
    config.set_message(msg_access_error, "Error accessing file/directory: %s");
    config.main_class = "org/example/application/Main";  // long enough for the heap
    EXPECT_EXIT(
        {
            std::thread(read_messages_forever).detach();
            while (reads.load() == 0) std::this_thread::yield();
            armed = true;
            jvm_exit_hook(3);
        },
        ::testing::ExitedWithCode(3), "");
}
