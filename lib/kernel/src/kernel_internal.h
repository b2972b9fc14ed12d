/* Kernel internals shared by the core's translation units. Every function
 * here expects interrupts to be masked (a critical section or an interrupt
 * handler) unless it says otherwise. */
#pragma once

#include "kernel_port.h"

namespace kernel {

/* Intrusive doubly linked lists with a sentinel. */
void list_init(KernelList* list);
void list_item_init(KernelListItem* item, void* owner);
void list_insert_end(KernelList* list, KernelListItem* item);
/* Ascending by key; an item goes after every item with an equal key. */
void list_insert_sorted(KernelList* list, KernelListItem* item);
void list_remove(KernelListItem* item);
inline bool list_empty(const KernelList* list) {
    return list->count == 0;
}
inline KernelListItem* list_first(KernelList* list) {
    return list->end.next;
}
inline void* list_first_owner(KernelList* list) {
    return list->end.next->owner;
}
inline KernelListItem* list_end(KernelList* list) {
    return &list->end;
}

void waiters_init(KernelWaiters* waiters);

/* A deadline for the retry loops of blocking calls. */
struct Deadline {
    uint64_t at; /* absolute tick */
    bool forever;
};
Deadline deadline_start(KernelTick timeout);
/* Ticks left, 0 when expired. */
KernelTick deadline_remaining(const Deadline& deadline);

extern KernelTask* current_task;
extern uint64_t tick_count;
extern bool scheduler_running;

/* Blocks the running task on `waiters` (may be NULL) for `timeout` ticks
 * (not 0); the switch happens when the critical section ends. */
void block_current(KernelList* waiters, KernelTick timeout);
/* Makes a blocked task ready; true if it outranks the running task. */
bool wake_task(KernelTask* task);
/* Wakes the first waiter if there is one; true if a switch is needed. */
bool wake_first(KernelList* waiters);
/* Requests a switch from task level (taken when the section ends). */
void yield_from_api();
/* Event-list key: higher priorities first, FIFO among equals. */
inline uint64_t event_key(uint32_t priority) {
    return KERNEL_PRIORITIES - 1u - priority;
}
/* Changes a task's effective priority, keeping its lists in order. */
void task_set_effective_priority(KernelTask* task, uint32_t priority);

/* The common retry loop: `ready` tests the condition, `act` does the work
 * once it holds (both with interrupts masked), `waiters` is where to wait. */
template <typename Ready, typename Act> bool wait_until(KernelList* waiters, KernelTick timeout, Ready ready, Act act) {
    Deadline deadline = deadline_start(timeout);
    for(;;) {
        kernel_critical_enter();
        if(ready()) {
            act();
            kernel_critical_exit();
            return true;
        }
        KernelTick remaining = deadline_remaining(deadline);
        if(remaining == 0 || !scheduler_running) {
            kernel_critical_exit();
            return false;
        }
        block_current(waiters, remaining);
        kernel_critical_exit();
    }
}

/* Timer service. */
void timer_init();
void timer_create_task();

} // namespace kernel
