/* VornEventLoop: the single-threaded dispatcher a service runs its main loop
 * on. The owner thread subscribes callbacks to message queues, semaphores and
 * stream buffers, adds timers and a periodic tick, and runs the loop; every
 * callback runs in that thread, one at a time. Other threads and interrupts
 * reach the loop only through the subscribed objects, `stop` and custom
 * events.
 *
 * Level-triggered subscriptions are dispatched while the object's condition
 * holds (one callback per pass, so a busy object cannot starve the others);
 * FlagEdge calls back once per notification; FlagOnce removes the
 * subscription when it is dispatched. */
#pragma once

#include <stdint.h>

#include <vorn/core/event_loop_link.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/semaphore.h>
#include <vorn/core/stream_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornEventLoop VornEventLoop;

typedef enum {
    VornEventLoopStateStopped = 0,
    VornEventLoopStateRunning = 1,
} VornEventLoopState;

/* Bits of task-notification slot 2 of the loop's thread. */
typedef enum {
    VornEventLoopFlagEvent = 1,
    VornEventLoopFlagStop = 2,
    VornEventLoopFlagTimer = 4,
    VornEventLoopFlagPending = 8,
    VornEventLoopFlagCustom = 16,
} VornEventLoopFlag;

typedef enum {
    VornEventLoopProcessStatusComplete = 0,
    VornEventLoopProcessStatusIncomplete = 1,
    VornEventLoopProcessStatusFreeLater = 2,
} VornEventLoopProcessStatus;

/* Thread signals answered by the loop's signal callback. */
#define VornSignalExit 0u
#define VornSignalAboutToExit 1u
#define VornSignalCustom 100u

typedef void (*VornEventLoopEventCallback)(VornEventLoopObject* object, void* context);
typedef void (*VornEventLoopCustomCallback)(uint32_t events, void* context);

/* Owner: the calling thread, which must be a VornThread. */
VornEventLoop* vorn_event_loop_alloc(void);
/* Stopped, with no timers and no subscriptions left. */
void vorn_event_loop_free(VornEventLoop* loop);
/* Returns after a stop. */
void vorn_event_loop_run(VornEventLoop* loop);
/* Any thread or interrupt. */
void vorn_event_loop_stop(VornEventLoop* loop);

/* `event` is In or Out, optionally with FlagEdge and/or FlagOnce. */
void vorn_event_loop_subscribe_message_queue(
    VornEventLoop* loop,
    VornMessageQueue* message_queue,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
);
void vorn_event_loop_subscribe_semaphore(
    VornEventLoop* loop,
    VornSemaphore* semaphore,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
);
void vorn_event_loop_subscribe_stream_buffer(
    VornEventLoop* loop,
    VornStreamBuffer* stream_buffer,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
);
/* Also allowed from inside that object's own callback. */
void vorn_event_loop_unsubscribe(VornEventLoop* loop, VornEventLoopObject* object);

/* Custom events: bits posted from any thread or interrupt, delivered
 * together in one callback on the loop's thread. */
void vorn_event_loop_set_custom_event_callback(
    VornEventLoop* loop, VornEventLoopCustomCallback callback, void* context
);
void vorn_event_loop_set_custom_event(VornEventLoop* loop, uint32_t events);

#ifdef __cplusplus
}
#endif
