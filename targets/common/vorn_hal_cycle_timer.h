/* A time limit on the processor's cycle counter, for polling loops of the
 * board code. The elapsed cycles add up in 64 bits, so any limit works as
 * long as the timer is checked more often than the 32-bit counter wraps. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t last;
    uint64_t elapsed;
    uint64_t limit;
} VornHalCycleTimer;

VornHalCycleTimer vorn_hal_cycle_timer_start(uint64_t timeout_us);

/* At least the timeout has passed since the start (at once for 0). */
bool vorn_hal_cycle_timer_is_expired(VornHalCycleTimer* timer);

#ifdef __cplusplus
}
#endif
