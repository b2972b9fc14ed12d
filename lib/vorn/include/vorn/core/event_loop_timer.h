/* Timers of an event loop. Start, restart, stop and free are requests that
 * the loop applies on its next pass, so a timer is not running right after
 * `start` returns. Callbacks run on the loop's thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornEventLoop VornEventLoop;
typedef struct VornEventLoopTimer VornEventLoopTimer;
typedef void (*VornEventLoopTimerCallback)(void* context);

typedef enum {
    VornEventLoopTimerTypeOnce = 0,
    VornEventLoopTimerTypePeriodic = 1,
} VornEventLoopTimerType;

/* All from the loop's thread. */
VornEventLoopTimer* vorn_event_loop_timer_alloc(
    VornEventLoop* loop, VornEventLoopTimerCallback callback, VornEventLoopTimerType type, void* context
);
void vorn_event_loop_timer_free(VornEventLoopTimer* timer);
void vorn_event_loop_timer_start(VornEventLoopTimer* timer, uint32_t interval);
/* Starts again with the interval in force. */
void vorn_event_loop_timer_restart(VornEventLoopTimer* timer);
void vorn_event_loop_timer_stop(VornEventLoopTimer* timer);
uint32_t vorn_event_loop_timer_get_remaining_time(VornEventLoopTimer* timer);
uint32_t vorn_event_loop_timer_get_interval(VornEventLoopTimer* timer);
bool vorn_event_loop_timer_is_running(VornEventLoopTimer* timer);

#ifdef __cplusplus
}
#endif
