#include <stdlib.h>

#include "core/event_loop_i.h"
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

namespace {

void list_remove(VornEventLoop* loop, VornEventLoopTimer* timer) {
    if(timer->list_prev != nullptr) {
        timer->list_prev->list_next = timer->list_next;
    } else {
        loop->timer_list = timer->list_next;
    }
    if(timer->list_next != nullptr) {
        timer->list_next->list_prev = timer->list_prev;
    }
    timer->list_prev = nullptr;
    timer->list_next = nullptr;
}

uint32_t remaining(const VornEventLoopTimer* timer, uint32_t now) {
    return vorn_event_loop_remaining(timer->start_time, timer->interval, now);
}

/* Inserts after the last timer due no later, so equal timers keep the order
 * in which they were scheduled. */
void schedule(VornEventLoop* loop, VornEventLoopTimer* timer) {
    uint32_t now = vorn_get_tick();
    uint32_t due = remaining(timer, now);
    VornEventLoopTimer* last = loop->timer_list;
    while(last != nullptr && last->list_next != nullptr) {
        last = last->list_next;
    }
    VornEventLoopTimer* after = last;
    while(after != nullptr && remaining(after, now) > due) {
        after = after->list_prev;
    }
    if(after == nullptr) {
        timer->list_prev = nullptr;
        timer->list_next = loop->timer_list;
        if(loop->timer_list != nullptr) {
            loop->timer_list->list_prev = timer;
        }
        loop->timer_list = timer;
    } else {
        timer->list_prev = after;
        timer->list_next = after->list_next;
        if(after->list_next != nullptr) {
            after->list_next->list_prev = timer;
        }
        after->list_next = timer;
    }
}

void queue_remove(VornEventLoop* loop, VornEventLoopTimer* timer) {
    VornEventLoopTimer** slot = &loop->timer_queue_head;
    VornEventLoopTimer* previous = nullptr;
    while(*slot != nullptr && *slot != timer) {
        previous = *slot;
        slot = &(*slot)->queue_next;
    }
    if(*slot == nullptr) {
        return;
    }
    *slot = timer->queue_next;
    if(loop->timer_queue_tail == timer) {
        loop->timer_queue_tail = previous;
    }
    timer->queue_next = nullptr;
}

/* Records a request; the loop applies it on its next pass. */
void request(VornEventLoopTimer* timer, VornEventLoopTimerRequest what) {
    vorn_check(timer != nullptr);
    VornEventLoop* loop = timer->owner;
    vorn_event_loop_check_owner(loop);
    if(timer->request != VornEventLoopTimerRequestNone) {
        vorn_check(timer->request != VornEventLoopTimerRequestFree);
        queue_remove(loop, timer);
    }
    timer->request = what;
    timer->queue_next = nullptr;
    if(loop->timer_queue_tail != nullptr) {
        loop->timer_queue_tail->queue_next = timer;
    } else {
        loop->timer_queue_head = timer;
    }
    loop->timer_queue_tail = timer;
    vorn_event_loop_notify_flags(loop, VornEventLoopFlagTimer);
}

} // namespace

VornEventLoopTimer* vorn_event_loop_timer_alloc(
    VornEventLoop* loop, VornEventLoopTimerCallback callback, VornEventLoopTimerType type, void* context
) {
    vorn_check(loop != nullptr && callback != nullptr);
    vorn_event_loop_check_owner(loop);
    vorn_check(type == VornEventLoopTimerTypeOnce || type == VornEventLoopTimerTypePeriodic);
    VornEventLoopTimer* timer = static_cast<VornEventLoopTimer*>(calloc(1, sizeof(VornEventLoopTimer)));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == VornEventLoopTimerTypePeriodic;
    return timer;
}

void vorn_event_loop_timer_free(VornEventLoopTimer* timer) {
    request(timer, VornEventLoopTimerRequestFree);
}

void vorn_event_loop_timer_start(VornEventLoopTimer* timer, uint32_t interval) {
    vorn_check(timer != nullptr);
    timer->next_interval = interval;
    request(timer, VornEventLoopTimerRequestStart);
}

void vorn_event_loop_timer_restart(VornEventLoopTimer* timer) {
    vorn_check(timer != nullptr);
    timer->next_interval = timer->interval;
    request(timer, VornEventLoopTimerRequestStart);
}

void vorn_event_loop_timer_stop(VornEventLoopTimer* timer) {
    request(timer, VornEventLoopTimerRequestStop);
}

uint32_t vorn_event_loop_timer_get_remaining_time(VornEventLoopTimer* timer) {
    vorn_check(timer != nullptr);
    return remaining(timer, vorn_get_tick());
}

uint32_t vorn_event_loop_timer_get_interval(VornEventLoopTimer* timer) {
    vorn_check(timer != nullptr);
    return timer->interval;
}

bool vorn_event_loop_timer_is_running(VornEventLoopTimer* timer) {
    vorn_check(timer != nullptr);
    return timer->active;
}

uint32_t vorn_event_loop_timer_wait(VornEventLoop* loop) {
    if(loop->timer_list == nullptr) {
        return VornWaitForever;
    }
    return remaining(loop->timer_list, vorn_get_tick());
}

void vorn_event_loop_process_timer_queue(VornEventLoop* loop) {
    while(loop->timer_queue_head != nullptr) {
        VornEventLoopTimer* timer = loop->timer_queue_head;
        loop->timer_queue_head = timer->queue_next;
        if(loop->timer_queue_head == nullptr) {
            loop->timer_queue_tail = nullptr;
        }
        timer->queue_next = nullptr;
        if(timer->active) {
            list_remove(loop, timer);
        }
        switch(timer->request) {
        case VornEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            timer->start_time = vorn_get_tick();
            timer->request = VornEventLoopTimerRequestNone;
            schedule(loop, timer);
            break;
        case VornEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = VornEventLoopTimerRequestNone;
            break;
        case VornEventLoopTimerRequestFree:
            free(timer);
            break;
        case VornEventLoopTimerRequestNone:
            break;
        }
    }
}

bool vorn_event_loop_process_expired_timer(VornEventLoop* loop) {
    VornEventLoopTimer* timer = loop->timer_list;
    if(timer == nullptr) {
        return false;
    }
    uint32_t now = vorn_get_tick();
    uint32_t elapsed = now - timer->start_time;
    if(elapsed < timer->interval) {
        return false;
    }
    if(timer->request == VornEventLoopTimerRequestStop || timer->request == VornEventLoopTimerRequestFree) {
        return false;
    }
    list_remove(loop, timer);
    if(timer->periodic) {
        /* Missed periods are skipped; the phase is kept. */
        uint32_t periods = timer->interval > 0 ? elapsed / timer->interval : 1;
        timer->start_time += periods * timer->interval;
        schedule(loop, timer);
    } else {
        timer->active = false;
    }
    timer->callback(timer->context);
    return true;
}
