/* VornTimer: a software timer whose callback runs in the kernel's timer
 * service task (callbacks must not block). Thread-only. */
#pragma once

#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VornTimerCallback)(void* context);

typedef enum {
    VornTimerTypeOnce = 0,     /* fires one time */
    VornTimerTypePeriodic = 1, /* reloads itself */
} VornTimerType;

typedef struct VornTimer VornTimer;

/* Created stopped; `func` not NULL. */
VornTimer* vorn_timer_alloc(VornTimerCallback func, VornTimerType type, void* context);
/* Stops the timer and returns once the timer task holds no reference to it;
 * only while the scheduler runs, not from a timer callback. */
void vorn_timer_free(VornTimer* timer);

/* Sets the period to `ticks` (not VornWaitForever) and (re)starts the timer
 * from now; VornStatusErrorResource when the kernel refused. */
VornStatus vorn_timer_start(VornTimer* timer, uint32_t ticks);
VornStatus vorn_timer_stop(VornTimer* timer);

#ifdef __cplusplus
}
#endif
