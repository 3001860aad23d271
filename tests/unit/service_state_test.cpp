/*
 * Tests the process-wide service_state record: the status block, which is written under
 * service_status_guard; the auto-reset stop event; and the run-succeeded and main-finished flags
 * that a control hook and the main routine use to hand off. The fixture's TearDown returns every
 * field to the zero state checked by RecordStartsEmpty, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "launcher/service_state.h"
#include "os/service.h"

namespace {

class ServiceStateTest : public ::testing::Test {
protected:
    void TearDown() override {
        service_state.status = os::service_status{};
        service_state.status_handle = nullptr;
        service_state.stop_event = nullptr;
        service_state.run_succeeded = false;
        service_state.main_finished = false;
    }
};

TEST_F(ServiceStateTest, RecordStartsEmpty) {
    // The static_assert ties the record to seven 32-bit fields, so ORing them checks in one
    // comparison that all are zero.
    static_assert(sizeof(os::service_status) == 7 * 4, "SERVICE_STATUS is seven 32-bit fields");
    const os::service_status& s = service_state.status;
    EXPECT_EQ(s.service_type | s.current_state | s.controls_accepted | s.win32_exit_code |
                  s.service_specific_exit_code | s.check_point | s.wait_hint,
              0u);
    EXPECT_EQ(service_state.status_handle, nullptr);
    EXPECT_EQ(service_state.stop_event.load(), nullptr);
    EXPECT_FALSE(run_has_succeeded());
    EXPECT_FALSE(main_has_finished());
    // Outside service mode there is no event to signal or wait on.
    EXPECT_FALSE(signal_stop_event());
    EXPECT_FALSE(wait_for_stop_event(0));
}

TEST_F(ServiceStateTest, StopEventKeepsOneSignalGivenBeforeTheWait) {
    service_state.stop_event = os::create_auto_reset_event();
    ASSERT_NE(service_state.stop_event.load(), nullptr);
    // A zero timeout only polls; this confirms the new event starts unsignalled.
    EXPECT_FALSE(wait_for_stop_event(0));  // made not signalled

    EXPECT_TRUE(signal_stop_event());
    EXPECT_TRUE(wait_for_stop_event(0));   // not lost
    EXPECT_FALSE(wait_for_stop_event(0));  // auto-reset

    // Several signals before the wait count as one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(signal_stop_event());
    EXPECT_TRUE(wait_for_stop_event(0));
    // The 20 ms wait times out, showing that the three signals left a single pending one.
    EXPECT_FALSE(wait_for_stop_event(20));
}

TEST_F(ServiceStateTest, SignalFromAnotherThreadWakesTheWaiter) {
    service_state.stop_event = os::create_auto_reset_event();
    auto start = std::chrono::steady_clock::now();
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signal_stop_event();
    });
    EXPECT_TRUE(wait_for_stop_event());
    // The 40 ms bound, below the 50 ms sleep, allows for timer slack while still showing the wait
    // blocked until the signal.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    signaller.join();
}

TEST_F(ServiceStateTest, HookSeesTheFinalReportOnceMainFinished) {
    // The hand-shake as a hook runs it: signal, then poll until finished;
    // what the main routine wrote before finishing is visible afterwards.
    service_state.stop_event = os::create_auto_reset_event();
    set_run_succeeded(true);
    std::thread main_routine([] {
        // An ASSERT failure inside this thread ends only the lambda, not the test.
        ASSERT_TRUE(wait_for_stop_event());
        {
            // The status is written under the guard, and only after that does mark_main_finished
            // publish completion.
            service_status_guard guard;
            service_state.status.current_state = 1;  // SERVICE_STOPPED
            service_state.status.win32_exit_code = 1066;
        }
        mark_main_finished();
    });
    ASSERT_TRUE(run_has_succeeded());
    EXPECT_TRUE(signal_stop_event());
    while (!main_has_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(service_state.status.current_state, 1u);
    EXPECT_EQ(service_state.status.win32_exit_code, 1066u);
    main_routine.join();
}

TEST_F(ServiceStateTest, StatusChangesUnderTheLockAreNeverTorn) {
    // Two writers each set every field to their own number; a reader under
    // the lock must never see a mixed record.
    std::atomic<bool> torn{false};
    // Each writer takes the guard and fills all seven fields with its own number, 1 or 2, on every
    // pass.
    auto writer = [](std::uint32_t n) {
        for (int i = 0; i < 20000; ++i) {
            service_status_guard guard;
            os::service_status& s = service_state.status;
            s.service_type = s.current_state = s.controls_accepted = s.win32_exit_code =
                s.service_specific_exit_code = s.check_point = s.wait_hint = n;
        }
    };
    std::thread a(writer, 1u), b(writer, 2u);
    for (int i = 0; i < 20000; ++i) {
        service_status_guard guard;
        const os::service_status& s = service_state.status;
        // Under the guard, every field must equal the first; any difference means the reader saw a
        // half-finished write.
        std::uint32_t v = s.service_type;
        if (s.current_state != v || s.controls_accepted != v || s.win32_exit_code != v ||
            s.service_specific_exit_code != v || s.check_point != v || s.wait_hint != v)
            torn = true;
    }
    a.join();
    b.join();
    EXPECT_FALSE(torn);
}

}  // namespace
