/* Event groups: waiters are released by the setter, which also clears the
 * bits a released waiter asked to clear, so every waiter sees the bits as
 * they were when its condition held. */
#include "kernel_internal.h"

using namespace kernel;

namespace {

// Kept in the blocked task's event_wait_flags, where the setter reads them to learn how that task
// waits.
constexpr uint32_t WaitClearOnExit = 1u << 0;
constexpr uint32_t WaitAll = 1u << 1;

// With bits 0b0101 and wanted 0b0110, the any test holds and the all test does not. An empty
// wanted set passes the all test at once and can never pass the any test.
bool condition_met(uint32_t bits, uint32_t wanted, bool wait_all) {
    return wait_all ? (bits & wanted) == wanted : (bits & wanted) != 0;
}

// Gives the setter the signature of a pended call, so an interrupt handler can queue it and the
// walk over the waiters runs later.
void set_bits_deferred(void* group, uint32_t bits) {
    kernel_event_group_set_bits(static_cast<KernelEventGroup*>(group), bits);
}

void clear_bits_deferred(void* group, uint32_t bits) {
    kernel_event_group_clear_bits(static_cast<KernelEventGroup*>(group), bits);
}

} // namespace

KernelEventGroup* kernel_event_group_create_static(KernelEventGroup* group) {
    if(group == nullptr) {
        return nullptr;
    }
    list_init(&group->waiters);
    group->bits = 0;
    return group;
}

uint32_t kernel_event_group_set_bits(KernelEventGroup* group, uint32_t bits) {
    kernel_critical_enter();
    group->bits |= bits & KERNEL_EVENT_BITS_MASK;
    uint32_t to_clear = 0;
    bool switch_needed = false;
    KernelListItem* item = list_first(&group->waiters);
    while(item != list_end(&group->waiters)) {
        // Read before wake_task, which may unlink the item: list_remove nulls next, and the walk
        // would lose its place.
        KernelListItem* next = item->next;
        KernelTask* task = static_cast<KernelTask*>(item->owner);
        bool wait_all = (task->event_wait_flags & WaitAll) != 0;
        if(condition_met(group->bits, task->event_wait_bits, wait_all)) {
            if(task->event_wait_flags & WaitClearOnExit) {
                // Collected here and applied after the loop. If two tasks wait for bit 0 with
                // clear on exit, setting 0b01 releases both with result 0b01, and then the bit
                // goes to 0.
                to_clear |= task->event_wait_bits;
            }
            task->event_result = group->bits;
            task->event_satisfied = true;
            switch_needed |= wake_task(task);
        }
        item = next;
    }
    group->bits &= ~to_clear;
    // Taken after the clearing, so a bit set by this very call can already be missing from the
    // returned value.
    uint32_t result = group->bits;
    if(switch_needed) {
        yield_from_api();
    }
    kernel_critical_exit();
    return result;
}

// Returns the bits as they were before the clear. No waiter is examined, because conditions test
// for set bits and clearing cannot make one true.
uint32_t kernel_event_group_clear_bits(KernelEventGroup* group, uint32_t bits) {
    kernel_critical_enter();
    uint32_t previous = group->bits;
    group->bits &= ~(bits & KERNEL_EVENT_BITS_MASK);
    kernel_critical_exit();
    return previous;
}

uint32_t kernel_event_group_wait_bits(
    KernelEventGroup* group, uint32_t bits, bool clear_on_exit, bool wait_all, KernelTick timeout
) {
    bits &= KERNEL_EVENT_BITS_MASK;
    kernel_critical_enter();
    uint32_t current = group->bits;
    if(condition_met(current, bits, wait_all)) {
        if(clear_on_exit) {
            group->bits &= ~bits;
        }
        kernel_critical_exit();
        return current;
    }
    if(timeout == 0 || !scheduler_running) {
        kernel_critical_exit();
        return current;
    }
    KernelTask* task = current_task;
    task->event_wait_bits = bits;
    task->event_wait_flags = (clear_on_exit ? WaitClearOnExit : 0u) | (wait_all ? WaitAll : 0u);
    task->event_satisfied = false;
    block_current(&group->waiters, timeout);
    kernel_critical_exit();

    kernel_critical_enter();
    uint32_t result;
    if(task->event_satisfied) {
        result = task->event_result;
    } else {
        /* Timed out: the condition may still have come true at the last tick. */
        result = group->bits;
        if(clear_on_exit && condition_met(result, bits, wait_all)) {
            group->bits &= ~bits;
        }
    }
    task->event_satisfied = false;
    kernel_critical_exit();
    return result;
}

uint32_t kernel_event_group_get_bits(const KernelEventGroup* group) {
    return group->bits;
}

// True means the request was queued; the bits change when the pended call runs, not before this
// returns.
bool kernel_event_group_set_bits_from_isr(KernelEventGroup* group, uint32_t bits, bool* woken) {
    return kernel_timer_pend_function_call_from_isr(set_bits_deferred, group, bits, woken);
}

bool kernel_event_group_clear_bits_from_isr(KernelEventGroup* group, uint32_t bits) {
    bool woken = false;
    bool queued = kernel_timer_pend_function_call_from_isr(clear_bits_deferred, group, bits, &woken);
    // The caller passes no woken flag, so the switch is requested here.
    kernel_yield_from_isr(woken);
    return queued;
}
