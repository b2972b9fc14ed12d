#include <toolbox/timers.h>

#include <vorn_hal_cpu.h>

#include <vorn/core/check.h>

PreciseTimer precise_timer_create(uint32_t timeout_us) {
    const VornHalCycleTimer cycles = vorn_hal_cycle_timer_start(timeout_us);
    vorn_check(cycles.limit <= UINT32_MAX);
    PreciseTimer timer;
    timer.data[TimerDataIdxStart] = cycles.last;
    timer.data[TimerDataIdxValue] = static_cast<uint32_t>(cycles.limit);
    return timer;
}

/* A copy of the board's timer that has seen nothing since the start, so one
 * step covers the whole time (wrap-safe within one counter period). */
bool precise_timer_is_expired(PreciseTimer timer) {
    VornHalCycleTimer cycles = {timer.data[TimerDataIdxStart], 0, timer.data[TimerDataIdxValue]};
    return vorn_hal_cycle_timer_is_expired(&cycles);
}

bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition_cb, void* context) {
    vorn_check(condition_cb);
    while(true) {
        const bool met = condition_cb(context);
        const bool expired = precise_timer_is_expired(timer);
        if(met || expired) {
            return met && !expired;
        }
    }
}
