#include "core/event_loop_i.h"

#include <stdlib.h>

#include <kernel/kernel.h>
#include <vorn/core/check.h>
#include <vorn/core/critical.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>

#define TAG "VornEventLoop"

/* Task-notification slot of the loop flags (slot 1 holds thread flags). */
#define EVENT_LOOP_NOTIFY_SLOT 2u
#define EVENT_LOOP_FLAGS_ALL                                                                                           \
    (VornEventLoopFlagEvent | VornEventLoopFlagStop | VornEventLoopFlagTimer | VornEventLoopFlagPending |              \
     VornEventLoopFlagCustom)

namespace {

bool signal_callback(uint32_t signal, void* arg, void* context) {
    (void)arg;
    if(signal == VornSignalExit) {
        vorn_event_loop_stop(static_cast<VornEventLoop*>(context));
        return true;
    }
    return false;
}

VornEventLoopItem** map_find(VornEventLoop* loop, const VornEventLoopObject* object) {
    VornEventLoopItem** slot = &loop->tree;
    while(*slot != nullptr && (*slot)->object != object) {
        slot = &(*slot)->map_next;
    }
    return slot;
}

void waiting_unlink(VornEventLoop* loop, VornEventLoopItem* item) {
    if(!item->waiting) {
        return;
    }
    if(item->waiting_prev != nullptr) {
        item->waiting_prev->waiting_next = item->waiting_next;
    } else {
        loop->waiting_head = item->waiting_next;
    }
    if(item->waiting_next != nullptr) {
        item->waiting_next->waiting_prev = item->waiting_prev;
    } else {
        loop->waiting_tail = item->waiting_prev;
    }
    item->waiting_prev = nullptr;
    item->waiting_next = nullptr;
    item->waiting = false;
}

VornEventLoopItem* waiting_pop(VornEventLoop* loop) {
    VornEventLoopItem* item = loop->waiting_head;
    if(item != nullptr) {
        waiting_unlink(loop, item);
    }
    return item;
}

VornEventLoopItem** link_slot(VornEventLoopLink* link, uint32_t event) {
    switch(event & VornEventLoopEventMask) {
    case VornEventLoopEventIn:
        return &link->item_in;
    case VornEventLoopEventOut:
        return &link->item_out;
    default:
        vorn_crash();
    }
}

/* Queues the item once; returns its loop, to be woken once the critical
 * section has ended. */
VornEventLoop* item_enqueue_locked(VornEventLoopItem* item) {
    vorn_assert(item->owner != nullptr);
    VornEventLoop* loop = item->owner;
    if(!item->waiting) {
        item->waiting = true;
        item->waiting_next = nullptr;
        item->waiting_prev = loop->waiting_tail;
        if(loop->waiting_tail != nullptr) {
            loop->waiting_tail->waiting_next = item;
        } else {
            loop->waiting_head = item;
        }
        loop->waiting_tail = item;
    }
    return loop;
}

void item_notify(VornEventLoopItem* item) {
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornEventLoop* loop = item_enqueue_locked(item);
    __vorn_critical_exit(critical);
    vorn_event_loop_notify_flags(loop, VornEventLoopFlagEvent);
}

/* Removes a subscription; the running item is only marked, and released by
 * the dispatcher once its callback has returned. */
void unsubscribe_locked(VornEventLoop* loop, VornEventLoopItem* item) {
    VornEventLoopItem** slot = map_find(loop, item->object);
    vorn_check(*slot == item);
    *slot = item->map_next;
    VornEventLoopItem** linked = link_slot(item->contract->get_link(item->object), item->event);
    vorn_check(*linked == item);
    *linked = nullptr;
    waiting_unlink(loop, item);
    if(item == loop->current_item) {
        item->owner = nullptr;
    } else {
        free(item);
    }
}

void subscribe(
    VornEventLoop* loop,
    VornEventLoopObject* object,
    const VornEventLoopContract* contract,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
) {
    vorn_check(loop != nullptr);
    vorn_event_loop_check_owner(loop);
    vorn_check(object != nullptr && contract != nullptr && callback != nullptr);
    vorn_check(*map_find(loop, object) == nullptr);

    VornEventLoopItem* item = static_cast<VornEventLoopItem*>(calloc(1, sizeof(VornEventLoopItem)));
    item->owner = loop;
    item->event = event;
    item->object = object;
    item->contract = contract;
    item->callback = callback;
    item->callback_context = context;

    __VornCriticalInfo critical = __vorn_critical_enter();
    item->map_next = loop->tree;
    loop->tree = item;
    VornEventLoopItem** linked = link_slot(contract->get_link(object), event);
    vorn_check(*linked == nullptr);
    *linked = item;
    __vorn_critical_exit(critical);

    /* Whatever is there already must not be missed. */
    if(!(event & VornEventLoopEventFlagEdge) &&
       contract->get_level(object, static_cast<VornEventLoopEvent>(event & VornEventLoopEventMask))) {
        item_notify(item);
    }
}

VornEventLoopProcessStatus dispatch(VornEventLoop* loop, VornEventLoopItem* item) {
    VornEventLoopEvent direction = static_cast<VornEventLoopEvent>(item->event & VornEventLoopEventMask);
    loop->current_item = item;
    if(item->event & VornEventLoopEventFlagOnce) {
        __VornCriticalInfo critical = __vorn_critical_enter();
        unsubscribe_locked(loop, item);
        __vorn_critical_exit(critical);
    }
    VornEventLoopProcessStatus status = VornEventLoopProcessStatusComplete;
    if(item->event & VornEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
    } else if(item->contract->get_level(item->object, direction)) {
        item->callback(item->object, item->callback_context);
        if(item->owner != nullptr && item->contract->get_level(item->object, direction)) {
            status = VornEventLoopProcessStatusIncomplete;
        }
    }
    loop->current_item = nullptr;
    if(item->owner == nullptr) {
        status = VornEventLoopProcessStatusFreeLater;
    }
    return status;
}

void process_waiting(VornEventLoop* loop) {
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornEventLoopItem* item = waiting_pop(loop);
    __vorn_critical_exit(critical);
    if(item == nullptr) {
        return;
    }
    switch(dispatch(loop, item)) {
    case VornEventLoopProcessStatusComplete:
        break;
    case VornEventLoopProcessStatusIncomplete:
        item_notify(item);
        break;
    case VornEventLoopProcessStatusFreeLater:
        free(item);
        break;
    }
    if(loop->waiting_head != nullptr) {
        vorn_event_loop_notify_flags(loop, VornEventLoopFlagEvent);
    }
}

void process_custom(VornEventLoop* loop) {
    if(loop->custom.callback == nullptr) {
        return;
    }
    __VornCriticalInfo critical = __vorn_critical_enter();
    uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    __vorn_critical_exit(critical);
    loop->custom.callback(events, loop->custom.context);
}

} // namespace

void vorn_event_loop_notify_flags(VornEventLoop* loop, uint32_t flags) {
    KernelTask* task = static_cast<KernelTask*>(loop->thread_id);
    if(kernel_in_isr()) {
        bool woken = false;
        kernel_task_notify_from_isr(task, EVENT_LOOP_NOTIFY_SLOT, flags, KernelNotifyActionSetBits, nullptr, &woken);
        kernel_yield_from_isr(woken);
    } else {
        kernel_task_notify(task, EVENT_LOOP_NOTIFY_SLOT, flags, KernelNotifyActionSetBits, nullptr);
    }
}

void vorn_event_loop_check_owner(const VornEventLoop* loop) {
    vorn_check(loop->thread_id == vorn_thread_get_current_id());
}

uint32_t vorn_event_loop_remaining(uint32_t start, uint32_t interval, uint32_t now) {
    uint32_t elapsed = now - start;
    return elapsed < interval ? interval - elapsed : 0;
}

VornEventLoop* vorn_event_loop_alloc(void) {
    VornThread* thread = vorn_thread_get_current();
    vorn_check(thread != nullptr);
    VornEventLoop* loop = static_cast<VornEventLoop*>(calloc(1, sizeof(VornEventLoop)));
    loop->thread_id = vorn_thread_get_current_id();
    loop->state = VornEventLoopStateStopped;
    /* Start from a clean notification slot. */
    kernel_task_notify_wait(EVENT_LOOP_NOTIFY_SLOT, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, 0);
    if(vorn_thread_get_signal_callback(thread) == nullptr) {
        vorn_thread_set_signal_callback(thread, signal_callback, loop);
    }
    return loop;
}

void vorn_event_loop_free(VornEventLoop* loop) {
    vorn_check(loop != nullptr);
    vorn_event_loop_check_owner(loop);
    vorn_check(loop->state == VornEventLoopStateStopped);
    VornThread* thread = vorn_thread_get_current();
    if(vorn_thread_get_signal_callback(thread) == signal_callback) {
        vorn_thread_set_signal_callback(thread, nullptr, nullptr);
    }
    vorn_event_loop_process_timer_queue(loop);
    vorn_check(loop->timer_list == nullptr);
    vorn_check(loop->waiting_head == nullptr);
    vorn_check(loop->tree == nullptr);

    uint32_t flags = 0;
    kernel_task_notify_wait(EVENT_LOOP_NOTIFY_SLOT, 0, 0xFFFFFFFFu, &flags, 0);
    flags &= EVENT_LOOP_FLAGS_ALL;
    if(flags != 0) {
        VORN_LOG_D(TAG, "Some events were not processed: 0x%lx", (unsigned long)flags);
    }
    free(loop);
}

void vorn_event_loop_run(VornEventLoop* loop) {
    vorn_check(loop != nullptr);
    vorn_event_loop_check_owner(loop);
    vorn_event_loop_tick_prepare(loop);
    loop->state = VornEventLoopStateRunning;
    for(;;) {
        uint32_t timer_wait = vorn_event_loop_timer_wait(loop);
        uint32_t tick_wait = vorn_event_loop_tick_wait(loop);
        uint32_t wait = timer_wait < tick_wait ? timer_wait : tick_wait;
        uint32_t flags = 0;
        if(kernel_task_notify_wait(EVENT_LOOP_NOTIFY_SLOT, 0, EVENT_LOOP_FLAGS_ALL, &flags, wait)) {
            if(flags & VornEventLoopFlagStop) {
                loop->state = VornEventLoopStateStopped;
                return;
            }
            if(flags & VornEventLoopFlagEvent) {
                process_waiting(loop);
            }
            if(flags & VornEventLoopFlagTimer) {
                vorn_event_loop_process_timer_queue(loop);
            }
            if(flags & VornEventLoopFlagCustom) {
                process_custom(loop);
            }
        }
        if(!vorn_event_loop_process_expired_timer(loop)) {
            vorn_event_loop_process_tick(loop);
        }
    }
}

void vorn_event_loop_stop(VornEventLoop* loop) {
    vorn_check(loop != nullptr);
    vorn_event_loop_notify_flags(loop, VornEventLoopFlagStop);
}

void vorn_event_loop_subscribe_message_queue(
    VornEventLoop* loop,
    VornMessageQueue* message_queue,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
) {
    subscribe(loop, message_queue, &vorn_message_queue_event_loop_contract, event, callback, context);
}

void vorn_event_loop_subscribe_semaphore(
    VornEventLoop* loop,
    VornSemaphore* semaphore,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
) {
    subscribe(loop, semaphore, &vorn_semaphore_event_loop_contract, event, callback, context);
}

void vorn_event_loop_subscribe_stream_buffer(
    VornEventLoop* loop,
    VornStreamBuffer* stream_buffer,
    VornEventLoopEvent event,
    VornEventLoopEventCallback callback,
    void* context
) {
    subscribe(loop, stream_buffer, &vorn_stream_buffer_event_loop_contract, event, callback, context);
}

void vorn_event_loop_unsubscribe(VornEventLoop* loop, VornEventLoopObject* object) {
    vorn_check(loop != nullptr && object != nullptr);
    vorn_event_loop_check_owner(loop);
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornEventLoopItem* item = *map_find(loop, object);
    vorn_check(item != nullptr && item->owner == loop);
    unsubscribe_locked(loop, item);
    __vorn_critical_exit(critical);
}

void vorn_event_loop_link_notify(VornEventLoopLink* link, VornEventLoopEvent event) {
    vorn_check(link != nullptr);
    VornEventLoop* loop = nullptr;
    __VornCriticalInfo critical = __vorn_critical_enter();
    VornEventLoopItem* item = nullptr;
    if(event & VornEventLoopEventIn) {
        item = link->item_in;
    } else if(event & VornEventLoopEventOut) {
        item = link->item_out;
    } else {
        vorn_crash();
    }
    if(item != nullptr) {
        loop = item_enqueue_locked(item);
    }
    __vorn_critical_exit(critical);
    if(loop != nullptr) {
        vorn_event_loop_notify_flags(loop, VornEventLoopFlagEvent);
    }
}

void vorn_event_loop_set_custom_event_callback(
    VornEventLoop* loop, VornEventLoopCustomCallback callback, void* context
) {
    vorn_check(loop != nullptr && callback != nullptr);
    vorn_event_loop_check_owner(loop);
    __VornCriticalInfo critical = __vorn_critical_enter();
    loop->custom.callback = callback;
    loop->custom.context = context;
    bool posted = loop->custom.events != 0;
    __vorn_critical_exit(critical);
    if(posted) {
        vorn_event_loop_notify_flags(loop, VornEventLoopFlagCustom);
    }
}

void vorn_event_loop_set_custom_event(VornEventLoop* loop, uint32_t events) {
    vorn_check(loop != nullptr);
    __VornCriticalInfo critical = __vorn_critical_enter();
    loop->custom.events |= events;
    __vorn_critical_exit(critical);
    vorn_event_loop_notify_flags(loop, VornEventLoopFlagCustom);
}
