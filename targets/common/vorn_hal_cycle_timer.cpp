/*
 * Keeps a polling loop's deadline in processor cycles, brought up to date at each expiry check.
 */
#include "vorn_hal_cycle_timer.h"

#include <vorn_hal_cpu.h>

VornHalCycleTimer vorn_hal_cycle_timer_start(uint64_t timeout_us) {
    VornHalCycleTimer timer;
    timer.limit = timeout_us * vorn_hal_cpu_get_cycles_per_us();
    timer.elapsed = 0;
    timer.last = vorn_hal_cpu_get_cycle_count();
    return timer;
}

bool vorn_hal_cycle_timer_is_expired(VornHalCycleTimer* timer) {
    uint32_t now = vorn_hal_cpu_get_cycle_count();
    // The 32-bit difference survives one wrap: from 0xFFFFFFF0 to 0x10 it gives 0x20.
    timer->elapsed += static_cast<uint32_t>(now - timer->last);
    timer->last = now;
    return timer->elapsed >= timer->limit;
}
