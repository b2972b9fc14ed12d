#include "core/event_loop_i.h"
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

void vorn_event_loop_tick_set(
    VornEventLoop* loop, uint32_t interval, VornEventLoopTickCallback callback, void* context
) {
    vorn_check(loop != nullptr);
    vorn_event_loop_check_owner(loop);
    vorn_check(callback == nullptr || interval > 0);
    loop->tick.interval = interval;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = vorn_get_tick();
}

void vorn_event_loop_tick_prepare(VornEventLoop* loop) {
    if(loop->tick.callback != nullptr) {
        loop->tick.prev_time = vorn_get_tick();
    }
}

uint32_t vorn_event_loop_tick_wait(VornEventLoop* loop) {
    if(loop->tick.callback == nullptr) {
        return VornWaitForever;
    }
    return vorn_event_loop_remaining(loop->tick.prev_time, loop->tick.interval, vorn_get_tick());
}

void vorn_event_loop_process_tick(VornEventLoop* loop) {
    if(loop->tick.callback == nullptr) {
        return;
    }
    if(vorn_get_tick() - loop->tick.prev_time >= loop->tick.interval) {
        /* One interval at a time: a late loop catches up pass by pass. */
        loop->tick.prev_time += loop->tick.interval;
        loop->tick.callback(loop->tick.callback_context);
    }
}
