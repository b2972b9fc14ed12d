/* Polling time limits on the processor's cycle counter, for short waits
 * of drivers. Differences are taken modulo 2^32, so a timer works across a
 * wrap of the counter as long as it is polled within one wrap period. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TimerDataIdxStart = 0, /* the cycle counter at creation */
    TimerDataIdxValue = 1, /* the timeout in cycles */
    TimerDataIdxCount = 2,
} TimerDataIdx;

typedef struct {
    uint32_t data[TimerDataIdxCount];
} PreciseTimer;

typedef bool (*TimerConditionCallback)(void* context);

/* A timer of `timeout_us` microseconds from now; a timeout whose cycle
 * count does not fit in 32 bits is a failed check. */
PreciseTimer precise_timer_create(uint32_t timeout_us);

/* At least the timeout has passed since creation. */
bool precise_timer_is_expired(PreciseTimer timer);

/* Calls `condition_cb` (checked) until it returns true or the timer
 * expires; true only when the condition was met before expiry. */
bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition_cb, void* context);

#ifdef __cplusplus
}
#endif
