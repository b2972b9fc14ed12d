/* Counting semaphores and mutexes with priority inheritance. */
#include "kernel_internal.h"

using namespace kernel;

/* --- Semaphores ------------------------------------------------------------ */

KernelSemaphore*
kernel_semaphore_create_static(KernelSemaphore* semaphore, uint32_t max_count, uint32_t initial_count) {
    if(semaphore == nullptr || max_count == 0 || initial_count > max_count) {
        return nullptr;
    }
    waiters_init(&semaphore->waiters);
    semaphore->count = initial_count;
    semaphore->max_count = max_count;
    return semaphore;
}

bool kernel_semaphore_take(KernelSemaphore* semaphore, KernelTick timeout) {
    return wait_until(
        &semaphore->waiters.receivers, timeout, [&] { return semaphore->count > 0; }, [&] { semaphore->count--; }
    );
}

// Taking a unit wakes nobody, since no task ever waits to give, so the woken flag is left
// untouched.
bool kernel_semaphore_take_from_isr(KernelSemaphore* semaphore, bool* woken) {
    (void)woken;
    uint32_t mask = kernel_port_set_mask();
    bool taken = semaphore->count > 0;
    if(taken) {
        semaphore->count--;
    }
    kernel_port_restore_mask(mask);
    return taken;
}

// At the maximum the give fails and wakes nobody. Otherwise the count goes up before the wake-up,
// so the woken task finds a unit when it tests again.
static bool semaphore_give_locked(KernelSemaphore* semaphore, bool* switch_needed) {
    if(semaphore->count >= semaphore->max_count) {
        return false;
    }
    semaphore->count++;
    *switch_needed = wake_first(&semaphore->waiters.receivers);
    return true;
}

bool kernel_semaphore_give(KernelSemaphore* semaphore) {
    kernel_critical_enter();
    bool switch_needed = false;
    bool given = semaphore_give_locked(semaphore, &switch_needed);
    if(switch_needed) {
        yield_from_api();
    }
    kernel_critical_exit();
    return given;
}

bool kernel_semaphore_give_from_isr(KernelSemaphore* semaphore, bool* woken) {
    uint32_t mask = kernel_port_set_mask();
    bool switch_needed = false;
    bool given = semaphore_give_locked(semaphore, &switch_needed);
    if(switch_needed && woken != nullptr) {
        *woken = true;
    }
    kernel_port_restore_mask(mask);
    return given;
}

uint32_t kernel_semaphore_get_count(const KernelSemaphore* semaphore) {
    return semaphore->count;
}

/* --- Mutexes ----------------------------------------------------------------- */

namespace {

/* The priority a holder keeps after a waiter gave up: its base, or the
 * highest of the remaining waiters when this is the only mutex it holds. */
void disinherit_after_timeout(KernelMutex* mutex) {
    KernelTask* holder = mutex->holder;
    // The mutex may have been given up since the wait ended. A holder of several mutexes keeps its
    // raised priority, because the raise may come from a waiter on another one; it falls back when
    // the last is given.
    if(holder == nullptr || holder->mutexes_held != 1) {
        return;
    }
    uint32_t priority = holder->base_priority;
    if(!list_empty(&mutex->waiters.receivers)) {
        // The first waiter is the highest, as the list is ordered by event_key. With base 2 and a
        // remaining waiter at 4, a holder raised to 7 by the departed waiter drops to 4.
        uint32_t waiter = static_cast<KernelTask*>(list_first_owner(&mutex->waiters.receivers))->priority;
        if(waiter > priority) {
            priority = waiter;
        }
    }
    task_set_effective_priority(holder, priority);
}

/* Before the scheduler runs, start-up code holds mutexes as this context. */
KernelTask pre_scheduler_context;

// The identity changes when the scheduler starts, so a mutex taken in start-up code must also be
// given there: a task's give would not match the holder.
KernelTask* mutex_identity() {
    return scheduler_running ? current_task : &pre_scheduler_context;
}

} // namespace

KernelMutex* kernel_mutex_create_static(KernelMutex* mutex, bool recursive) {
    if(mutex == nullptr) {
        return nullptr;
    }
    waiters_init(&mutex->waiters);
    mutex->holder = nullptr;
    mutex->recursion = 0;
    mutex->recursive = recursive;
    return mutex;
}

// The pattern of wait_until with recursion and priority inheritance added. A wake-up does not hand
// over the mutex; the waiter has to find it free on its next pass and may lose it to another task.
bool kernel_mutex_take(KernelMutex* mutex, KernelTick timeout) {
    Deadline deadline = deadline_start(timeout);
    bool waited = false;
    for(;;) {
        kernel_critical_enter();
        KernelTask* self = mutex_identity();
        if(mutex->holder == nullptr) {
            mutex->holder = self;
            mutex->recursion = 1;
            // Counts mutexes, not nested takes, because kernel_mutex_give restores the base
            // priority when it reaches 0.
            self->mutexes_held++;
            kernel_critical_exit();
            return true;
        }
        if(mutex->recursive && mutex->holder == self) {
            mutex->recursion++;
            kernel_critical_exit();
            return true;
        }
        KernelTick remaining = deadline_remaining(deadline);
        if(remaining == 0 || !scheduler_running) {
            // A call that never blocked has not raised the holder, so there is nothing to undo.
            if(waited) {
                disinherit_after_timeout(mutex);
            }
            kernel_critical_exit();
            return false;
        }
        // A holder at priority 2 is lifted to a waiter's 5, so that a ready task at 3 cannot keep
        // it from running and giving the mutex. Repeated on each pass, as the holder may have
        // changed.
        if(mutex->holder->priority < self->priority) {
            task_set_effective_priority(mutex->holder, self->priority);
        }
        block_current(&mutex->waiters.receivers, remaining);
        waited = true;
        kernel_critical_exit();
    }
}

bool kernel_mutex_give(KernelMutex* mutex) {
    kernel_critical_enter();
    KernelTask* self = mutex_identity();
    // Only the holder may give; a free mutex or one held by another task returns false unchanged.
    if(mutex->holder != self) {
        kernel_critical_exit();
        return false;
    }
    // Three nested takes need three gives. The first two return true with the mutex still held.
    if(--mutex->recursion > 0) {
        kernel_critical_exit();
        return true;
    }
    mutex->holder = nullptr;
    self->mutexes_held--;
    bool switch_needed = false;
    // Must come before wake_first, which compares the waiter with the running task's priority: a
    // waiter at 5 does not outrank a giver still raised to 5, but does once it is back at 2. The
    // switch is requested even with no waiter, since another ready task may now rank higher.
    if(self->mutexes_held == 0 && self->priority != self->base_priority) {
        task_set_effective_priority(self, self->base_priority);
        switch_needed = true;
    }
    switch_needed |= wake_first(&mutex->waiters.receivers);
    if(switch_needed) {
        yield_from_api();
    }
    kernel_critical_exit();
    return true;
}

KernelTask* kernel_mutex_get_holder(const KernelMutex* mutex) {
    return mutex->holder;
}
