/* The processor's free-running cycle counter, and time limits on it for
 * polling loops. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles since start-up; wraps at 32 bits. */
uint32_t vorn_hal_cpu_get_cycle_count(void);

/* Cycles per microsecond at the current system clock (160 at full speed). */
uint32_t vorn_hal_cpu_get_cycles_per_us(void);

/* A time limit on the cycle counter. The elapsed cycles add up in 64 bits,
 * so any limit works as long as the timer is checked more often than the
 * 32-bit counter wraps. */
typedef struct {
    uint32_t last;
    uint64_t elapsed;
    uint64_t limit; /* in cycles */
} VornHalCycleTimer;

/* Limits beyond 64 bits of cycles are taken as for ever. */
VornHalCycleTimer vorn_hal_cycle_timer_start(uint64_t timeout_us);
VornHalCycleTimer vorn_hal_cycle_timer_start_ms(uint64_t timeout_ms);

/* At least the timeout has passed since the start (at once for 0). */
bool vorn_hal_cycle_timer_is_expired(VornHalCycleTimer* timer);

#ifdef __cplusplus
}
#endif
