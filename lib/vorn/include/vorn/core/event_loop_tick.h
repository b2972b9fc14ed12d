/* The periodic tick of an event loop. A late loop catches up with the
 * missed ticks in consecutive passes, keeping the phase. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornEventLoop VornEventLoop;
typedef void (*VornEventLoopTickCallback)(void* context);

/* From the loop's thread. A NULL callback switches the tick off; otherwise
 * `interval` must be above 0. */
void vorn_event_loop_tick_set(
    VornEventLoop* loop, uint32_t interval, VornEventLoopTickCallback callback, void* context
);

#ifdef __cplusplus
}
#endif
