// Precise timers on the host's cycle counter, which runs on virtual time.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include "log_capture.h"
#include "vorn_scenario.h"
#include <toolbox/timers.h>
#include <vorn_hal_cpu.h>

namespace {

TEST(PreciseTimer, ExpiresAfterItsTimeout) {
    vorn_scenario_run([] {
        const uint64_t start_ns = kernel_host_time_ns();
        const PreciseTimer timer = precise_timer_create(100);
        // The timer stores its timeout in CPU cycles, not in microseconds.
        EXPECT_EQ(timer.data[TimerDataIdxValue], 100u * vorn_hal_cpu_get_cycles_per_us());
        uint32_t polls = 0;
        while(!precise_timer_is_expired(timer)) {
            polls++;
        }
        const uint64_t elapsed_ns = kernel_host_time_ns() - start_ns;
        // 100 microseconds are 100000 ns. The timer may not expire early, and the last poll may
        // overshoot by less than 10 microseconds.
        EXPECT_GE(elapsed_ns, 100000u);
        EXPECT_LT(elapsed_ns, 110000u);
        // At least one poll must have found the timer still running.
        EXPECT_GT(polls, 0u);
    });
}

TEST(PreciseTimer, ZeroTimeoutHasExpiredAtOnce) {
    vorn_scenario_run([] { EXPECT_TRUE(precise_timer_is_expired(precise_timer_create(0))); });
}

// Counts its calls through the context and is true from the third one on, if the counter started
// at 0.
bool after_three_calls(void* context) {
    return ++*static_cast<int*>(context) >= 3;
}

bool never(void* context) {
    ++*static_cast<int*>(context);
    return false;
}

TEST(PreciseTimer, WaitForIsTrueWhenTheConditionComesFirst) {
    vorn_scenario_run([] {
        int calls = 0;
        EXPECT_TRUE(precise_timer_wait_for(precise_timer_create(1000), after_three_calls, &calls));
        EXPECT_EQ(calls, 3);
    });
}

TEST(PreciseTimer, WaitForIsFalseOnExpiry) {
    vorn_scenario_run([] {
        int calls = 0;
        const uint64_t start_ns = kernel_host_time_ns();
        EXPECT_FALSE(precise_timer_wait_for(precise_timer_create(50), never, &calls));
        EXPECT_GE(kernel_host_time_ns() - start_ns, 50000u);
        // The condition has to be asked repeatedly while the timer runs, not just once.
        EXPECT_GT(calls, 1);
    });
}

TEST(PreciseTimer, ConditionMetAfterExpiryIsFalse) {
    vorn_scenario_run([] {
        // Starting at 2 makes the very first call satisfy the condition. The result must still be
        // false, as the timer has already expired, and the count of 3 shows that the condition was
        // asked exactly once.
        int calls = 2;
        const PreciseTimer timer = precise_timer_create(10);
        while(!precise_timer_is_expired(timer)) {
        }
        EXPECT_FALSE(precise_timer_wait_for(timer, after_three_calls, &calls));
        EXPECT_EQ(calls, 3);
    });
}

TEST(PreciseTimerDeathTest, TimeoutBeyond32BitsOfCyclesIsAFailedCheck) {
    // At 160 cycles per microsecond this is the first timeout that does not fit: 26843546 * 160 =
    // 4294967360, above the 32-bit maximum of 4294967295.
    const uint32_t too_long = static_cast<uint32_t>(UINT32_MAX / 160u + 1u);
    EXPECT_DEATH(
        vorn_scenario_run([too_long] {
            // EXPECT_DEATH matches its pattern against the standard error of the dying process, so
            // the log has to go there.
            log_to_stderr_visible();
            precise_timer_create(too_long);
        }),
        "CRASH"
    );
}

} // namespace
