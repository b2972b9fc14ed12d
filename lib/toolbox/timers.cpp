/*
 * Measures short time limits by storing a start count and a length in cycles, then comparing the
 * elapsed cycles with that length on each poll.
 */
#include "timers.h"

#include <vorn_hal_cpu.h>

#include "core/check.h"

PreciseTimer precise_timer_create(uint32_t timeout_us) {
    const uint64_t cycles = static_cast<uint64_t>(timeout_us) * vorn_hal_cpu_get_cycles_per_us();
    vorn_check(cycles <= UINT32_MAX);
    PreciseTimer timer;
    timer.data[TimerDataIdxStart] = vorn_hal_cpu_get_cycle_count();
    timer.data[TimerDataIdxValue] = static_cast<uint32_t>(cycles);
    return timer;
}

bool precise_timer_is_expired(PreciseTimer timer) {
    // Unsigned subtraction survives a wrap: start 0xFFFFFFF0 and count 0x10 give 0x20.
    const uint32_t elapsed = vorn_hal_cpu_get_cycle_count() - timer.data[TimerDataIdxStart];
    return elapsed >= timer.data[TimerDataIdxValue];
}

bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition_cb, void* context) {
    vorn_check(condition_cb);
    while(true) {
        const bool met = condition_cb(context);
        // Sampled after the condition, so one met too late returns false.
        const bool expired = precise_timer_is_expired(timer);
        if(met || expired) {
            return met && !expired;
        }
    }
}
