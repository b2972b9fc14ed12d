/* Event loop internals shared by the loop, its timers and its tick. */
#pragma once

#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_tick.h>
#include <vorn/core/event_loop_timer.h>
#include <vorn/core/thread.h>

struct VornEventLoopItem {
    VornEventLoop* owner; /* NULL: release after the running callback */
    VornEventLoopEvent event;
    VornEventLoopObject* object;
    const VornEventLoopContract* contract;
    VornEventLoopEventCallback callback;
    void* callback_context;
    VornEventLoopItem* map_next; /* the loop's subscriptions */
    VornEventLoopItem* waiting_prev;
    VornEventLoopItem* waiting_next;
    bool waiting;
};

typedef enum {
    VornEventLoopTimerRequestNone = 0,
    VornEventLoopTimerRequestStart = 1,
    VornEventLoopTimerRequestStop = 2,
    VornEventLoopTimerRequestFree = 3,
} VornEventLoopTimerRequest;

struct VornEventLoopTimer {
    VornEventLoop* owner;
    VornEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;
    uint32_t next_interval;
    VornEventLoopTimer* list_prev; /* timer_list, soonest first */
    VornEventLoopTimer* list_next;
    VornEventLoopTimer* queue_next; /* timer_queue */
    VornEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

typedef struct {
    uint32_t interval;
    uint32_t prev_time;
    VornEventLoopTickCallback callback;
    void* callback_context;
} VornEventLoopTick;

typedef struct {
    uint32_t events;
    VornEventLoopCustomCallback callback;
    void* context;
} VornEventLoopCustom;

struct VornEventLoop {
    VornThreadId thread_id;
    volatile VornEventLoopState state;
    VornEventLoopItem* volatile current_item;
    VornEventLoopItem* tree; /* subscriptions; few per loop, so a plain list */
    VornEventLoopItem* waiting_head;
    VornEventLoopItem* waiting_tail;
    VornEventLoopTimer* timer_list;
    VornEventLoopTimer* timer_queue_head;
    VornEventLoopTimer* timer_queue_tail;
    VornEventLoopTick tick;
    VornEventLoopCustom custom;
};

/* Sets loop flags on the owner thread, from any context. */
void vorn_event_loop_notify_flags(VornEventLoop* loop, uint32_t flags);
/* Checks that the caller is the loop's thread. */
void vorn_event_loop_check_owner(const VornEventLoop* loop);

/* Remaining time of a period of `interval` ticks begun at `start`. */
uint32_t vorn_event_loop_remaining(uint32_t start, uint32_t interval, uint32_t now);

/* Timers (owner thread only). */
uint32_t vorn_event_loop_timer_wait(VornEventLoop* loop);
void vorn_event_loop_process_timer_queue(VornEventLoop* loop);
bool vorn_event_loop_process_expired_timer(VornEventLoop* loop);

/* The tick (owner thread only). */
uint32_t vorn_event_loop_tick_wait(VornEventLoop* loop);
void vorn_event_loop_tick_prepare(VornEventLoop* loop);
void vorn_event_loop_process_tick(VornEventLoop* loop);
