#include <vorn_hal_cpu.h>

VornHalCycleTimer vorn_hal_cycle_timer_start(uint64_t timeout_us) {
    const uint64_t cycles_per_us = vorn_hal_cpu_get_cycles_per_us();
    VornHalCycleTimer timer;
    timer.limit = timeout_us > UINT64_MAX / cycles_per_us ? UINT64_MAX : timeout_us * cycles_per_us;
    timer.elapsed = 0;
    timer.last = vorn_hal_cpu_get_cycle_count();
    return timer;
}

VornHalCycleTimer vorn_hal_cycle_timer_start_ms(uint64_t timeout_ms) {
    return vorn_hal_cycle_timer_start(timeout_ms > UINT64_MAX / 1000u ? UINT64_MAX : timeout_ms * 1000u);
}

bool vorn_hal_cycle_timer_is_expired(VornHalCycleTimer* timer) {
    uint32_t now = vorn_hal_cpu_get_cycle_count();
    // The 32-bit difference survives one wrap: from 0xFFFFFFF0 to 0x10 it gives 0x20.
    timer->elapsed += static_cast<uint32_t>(now - timer->last);
    timer->last = now;
    return timer->elapsed >= timer->limit;
}
