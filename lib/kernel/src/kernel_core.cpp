/* Scheduler, tasks, ticks, critical sections and task notifications. */
#include <string.h>

#include "kernel_internal.h"

namespace kernel {

// Shares the CPU among tasks by fixed priority, with time slicing among equals, tick-based waits
// and per-task notifications. A task's state_item puts it on a ready, delayed or suspended list,
// while its event_item can queue it with the waiters of some object. Blocking and waking calls
// only move these items and ask the port for a switch; kernel_core_switch_context then picks the
// first task of the highest ready list. Task-level changes to the lists run inside nested critical
// sections, and suspending the scheduler defers both ticks and switches until the matching resume.
// kernel_init must run before anything else touches the lists.
KernelTask* current_task;
// Held in 64 bits so that wake times formed by adding a timeout can be compared directly, without
// handling the wrap of a narrower count.
uint64_t tick_count;
bool scheduler_running;

namespace {

enum : uint8_t {
    NotifyIdle = 0,
    NotifyWaiting,
    NotifyReceived,
};

// The running task stays on its ready list, so a count of 1 at its priority means it has no peer
// to share time with.
KernelList ready_lists[KERNEL_PRIORITIES];
KernelList delayed_list;   /* timed waits, keyed by wake tick */
KernelList suspended_list; /* suspended tasks and waits without a limit */
uint32_t critical_nesting;
// Counts nested suspends. Above zero, kernel_core_tick only adds to pended_ticks and
// kernel_core_switch_context keeps the current task.
uint32_t suspend_depth;
uint32_t pended_ticks;
// Records a switch refused while the scheduler was suspended, so that the final resume can request
// it again.
bool yield_pending;
KernelTask* idle_task;

void add_to_ready(KernelTask* task) {
    task->state = KernelTaskStateReady;
    list_insert_end(&ready_lists[task->priority], &task->state_item);
}

// Strictly greater, so a woken task of equal priority does not preempt. Before the first switch
// current_task is null and the result is false.
bool outranks_current(const KernelTask* task) {
    return current_task != nullptr && task->priority > current_task->priority;
}

void idle_task_function(void*) {
    for(;;) {
        kernel_port_idle();
    }
}

} // namespace

// Moves the running task from its ready list to a wait list and requests a switch. Call it inside
// a critical section, since the lists and the state are inconsistent between the steps. A null
// waiters means a pure time wait; otherwise the task sits on two lists at once, and whichever of
// event or timeout comes first removes it from both through wake_task.
void block_current(KernelList* waiters, KernelTick timeout) {
    KernelTask* task = current_task;
    list_remove(&task->state_item);
    if(waiters != nullptr) {
        task->event_item.key = event_key(task->priority);
        list_insert_sorted(waiters, &task->event_item);
    }
    if(timeout == KERNEL_WAIT_FOREVER) {
        list_insert_end(&suspended_list, &task->state_item);
    } else {
        // At tick 100 a timeout of 5 gives key 105, and the task wakes in the tick that brings the
        // count to 105.
        task->state_item.key = tick_count + timeout;
        list_insert_sorted(&delayed_list, &task->state_item);
    }
    // Set before the switch happens, because kernel_core_switch_context turns a task still marked
    // Running back into Ready.
    task->state = KernelTaskStateBlocked;
    kernel_port_yield();
}

// Takes the task off both lists so that a timeout leaves no stale entry among the waiters, and an
// event none in delayed_list. The event item may be on no list, as after a plain delay, so
// list_remove has to accept that. The result tells the caller whether to request a switch; none is
// requested here.
bool wake_task(KernelTask* task) {
    list_remove(&task->event_item);
    list_remove(&task->state_item);
    add_to_ready(task);
    return outranks_current(task);
}

// False means either that nobody was waiting or that the woken task does not outrank the current
// one, so it can't be used to tell whether a task was woken.
bool wake_first(KernelList* waiters) {
    if(list_empty(waiters)) {
        return false;
    }
    return wake_task(static_cast<KernelTask*>(list_first_owner(waiters)));
}

void yield_from_api() {
    if(scheduler_running) {
        kernel_port_yield();
    }
}

// Changes the priority used for scheduling and leaves base_priority alone. Waiter lists are sorted
// by a key derived from priority, so a queued task must be taken out and reinserted to keep the
// order. A ready or running task moves to the tail of its new ready list; a blocked one needs no
// such move, as add_to_ready reads the new priority on waking.
void task_set_effective_priority(KernelTask* task, uint32_t priority) {
    if(task->priority == priority) {
        return;
    }
    task->priority = priority;
    if(task->event_item.list != nullptr) {
        KernelList* waiters = task->event_item.list;
        list_remove(&task->event_item);
        task->event_item.key = event_key(priority);
        list_insert_sorted(waiters, &task->event_item);
    }
    if(task->state == KernelTaskStateReady || task->state == KernelTaskStateRunning) {
        list_remove(&task->state_item);
        list_insert_end(&ready_lists[priority], &task->state_item);
    }
}

// Fixes an absolute end time, so a wait that is retried after an early wake can ask
// deadline_remaining for what is left instead of starting the full timeout again.
Deadline deadline_start(KernelTick timeout) {
    Deadline deadline;
    deadline.forever = timeout == KERNEL_WAIT_FOREVER;
    deadline.at = tick_count + (deadline.forever ? 0 : timeout);
    return deadline;
}

KernelTick deadline_remaining(const Deadline& deadline) {
    if(deadline.forever) {
        return KERNEL_WAIT_FOREVER;
    }
    // The comparison comes first because the subtraction is unsigned: with at 105 and the count at
    // 107 it would yield a huge value instead of 0.
    return deadline.at > tick_count ? static_cast<KernelTick>(deadline.at - tick_count) : 0;
}

} // namespace kernel

using namespace kernel;

/* --- Scheduler ----------------------------------------------------------- */

void kernel_init(void) {
    for(auto& list : ready_lists) {
        list_init(&list);
    }
    list_init(&delayed_list);
    list_init(&suspended_list);
    current_task = nullptr;
    idle_task = nullptr;
    tick_count = 0;
    scheduler_running = false;
    critical_nesting = 0;
    suspend_depth = 0;
    pended_ticks = 0;
    yield_pending = false;
    kernel_port_init();
    timer_init();
}

void kernel_scheduler_start(void) {
    KernelTask* tcb = nullptr;
    uint32_t* stack = nullptr;
    uint32_t words = 0;
    vApplicationGetIdleTaskMemory(&tcb, &stack, &words);
    // Idle runs at priority 0 and does not block in its loop, so the switch code finds a ready
    // task even when all others wait.
    idle_task = kernel_task_create_static(idle_task_function, "IDLE", words, nullptr, 0, stack, tcb);
    timer_create_task();
    // Done after the tasks are created, because the kernel_critical_exit in
    // kernel_task_create_static enables interrupts again. From here to the port's start no tick
    // may see a half-started scheduler.
    kernel_port_disable_interrupts();
    scheduler_running = true;
    // Selects the first current_task before the port starts running it.
    kernel_core_switch_context();
    kernel_port_start();
    // Reached only if the port's start call returns.
    scheduler_running = false;
}

bool kernel_scheduler_is_running(void) {
    return scheduler_running;
}

void kernel_scheduler_suspend(void) {
    kernel_critical_enter();
    suspend_depth++;
    kernel_critical_exit();
}

// Only the resume that brings the depth to 0 does the work: after two suspends the first resume
// just lowers the count to 1. The return value tells whether a switch was requested.
bool kernel_scheduler_resume(void) {
    bool switched = false;
    kernel_critical_enter();
    if(suspend_depth > 0 && --suspend_depth == 0) {
        // Replays missed ticks one at a time, so three ticks pended during the suspend advance
        // tick_count by three and wake the sleepers due at each. The depth must already be 0 here,
        // or kernel_core_tick would pend them again.
        while(pended_ticks > 0) {
            pended_ticks--;
            if(kernel_core_tick()) {
                yield_pending = true;
            }
        }
        if(yield_pending && scheduler_running) {
            switched = true;
            kernel_port_yield();
        }
    }
    kernel_critical_exit();
    return switched;
}

bool kernel_scheduler_is_suspended(void) {
    return suspend_depth > 0;
}

KernelTick kernel_tick_get(void) {
    // On a 32-bit core the 64-bit count takes two loads, and a tick between them could mix old and
    // new halves.
    kernel_critical_enter();
    KernelTick tick = static_cast<KernelTick>(tick_count);
    kernel_critical_exit();
    return tick;
}

KernelTick kernel_tick_get_from_isr(void) {
    return static_cast<KernelTick>(tick_count);
}

// Scans from the highest priority down and takes the head of the first non-empty list. It does not
// rotate the list; turns among equals come from kernel_core_tick and kernel_task_yield moving the
// current task to the tail.
KernelTask* kernel_core_switch_context(void) {
    if(suspend_depth > 0) {
        yield_pending = true;
        return current_task;
    }
    yield_pending = false;
    KernelTask* next = nullptr;
    for(uint32_t priority = KERNEL_PRIORITIES; priority-- > 0;) {
        if(!list_empty(&ready_lists[priority])) {
            next = static_cast<KernelTask*>(list_first_owner(&ready_lists[priority]));
            break;
        }
    }
    // A task that has just blocked, been suspended or been deleted already carries its new state,
    // which must survive the switch.
    if(current_task != nullptr && current_task->state == KernelTaskStateRunning) {
        current_task->state = KernelTaskStateReady;
    }
    current_task = next;
    if(next != nullptr) {
        next->state = KernelTaskStateRunning;
    }
    return next;
}

// Advances time by one tick and returns whether the caller should request a switch. While the
// scheduler is suspended the count itself stands still.
bool kernel_core_tick(void) {
    if(suspend_depth > 0) {
        pended_ticks++;
        return false;
    }
    tick_count++;
    bool switch_needed = false;
    // The list is sorted by wake tick, so the loop can stop at the first task not yet due. Using
    // <= also catches tasks whose time was passed in a jump by kernel_core_step_ticks.
    while(!list_empty(&delayed_list) && list_first(&delayed_list)->key <= tick_count) {
        switch_needed |= wake_task(static_cast<KernelTask*>(list_first_owner(&delayed_list)));
    }
    /* Time slicing among tasks of the running task's priority. */
    if(current_task != nullptr && current_task->state == KernelTaskStateRunning &&
       ready_lists[current_task->priority].count > 1) {
        list_remove(&current_task->state_item);
        list_insert_end(&ready_lists[current_task->priority], &current_task->state_item);
        switch_needed = true;
    }
    return switch_needed;
}

// Jumps the count without waking anyone; tasks that became due are woken by the next
// kernel_core_tick.
void kernel_core_step_ticks(KernelTick ticks) {
    tick_count += ticks;
}

KernelTick kernel_core_ticks_until_wake(void) {
    if(list_empty(&delayed_list)) {
        return KERNEL_WAIT_FOREVER;
    }
    uint64_t wake = list_first(&delayed_list)->key;
    if(wake <= tick_count) {
        return 0;
    }
    uint64_t ticks = wake - tick_count;
    // Capped one below KERNEL_WAIT_FOREVER so that a very long finite wait is not mistaken for no
    // wait at all.
    return ticks >= KERNEL_WAIT_FOREVER ? KERNEL_WAIT_FOREVER - 1 : static_cast<KernelTick>(ticks);
}

bool kernel_core_work_ready(void) {
    for(uint32_t priority = 1; priority < KERNEL_PRIORITIES; priority++) {
        if(!list_empty(&ready_lists[priority])) {
            return true;
        }
    }
    // At priority 0 the idle task itself is discounted, so the list counts as work only if another
    // task shares it.
    return ready_lists[0].count > (idle_task != nullptr && idle_task->state_item.list == &ready_lists[0] ? 1u : 0u);
}

/* --- Critical sections ---------------------------------------------------- */

void kernel_critical_enter(void) {
    // Interrupts go off before the counter changes, so no interrupt can come between the two.
    kernel_port_disable_interrupts();
    critical_nesting++;
}

void kernel_critical_exit(void) {
    // Interrupts return only at the outermost exit; an exit without a matching enter is ignored.
    if(critical_nesting > 0 && --critical_nesting == 0) {
        kernel_port_enable_interrupts();
    }
}

// Uses a saved mask rather than critical_nesting, so the caller must hand the returned value back
// to kernel_critical_exit_from_isr.
uint32_t kernel_critical_enter_from_isr(void) {
    return kernel_port_set_mask();
}

void kernel_critical_exit_from_isr(uint32_t saved_mask) {
    kernel_port_restore_mask(saved_mask);
}

void kernel_interrupts_disable(void) {
    kernel_port_disable_interrupts();
}

void kernel_interrupts_enable(void) {
    kernel_port_enable_interrupts();
}

bool kernel_in_isr(void) {
    return kernel_port_in_isr();
}

bool kernel_interrupts_masked(void) {
    return !kernel_port_in_isr() && kernel_port_interrupts_masked();
}

void kernel_yield_from_isr(bool switch_required) {
    if(switch_required) {
        kernel_port_yield_from_isr();
    }
}

/* --- Tasks ---------------------------------------------------------------- */

KernelTask* kernel_task_create_static(
    KernelTaskFunction function,
    const char* name,
    uint32_t stack_words,
    void* parameter,
    uint32_t priority,
    uint32_t* stack,
    KernelTask* tcb
) {
    if(function == nullptr || tcb == nullptr || stack == nullptr || stack_words == 0 || priority >= KERNEL_PRIORITIES) {
        return nullptr;
    }
    // Zeroing also sets the notification states to NotifyIdle and the TLS slots to null.
    memset(tcb, 0, sizeof(*tcb));
    list_item_init(&tcb->state_item, tcb);
    list_item_init(&tcb->event_item, tcb);
    tcb->priority = priority;
    tcb->base_priority = priority;
    tcb->stack = stack;
    tcb->stack_words = stack_words;
    if(name != nullptr) {
        strncpy(tcb->name, name, KERNEL_TASK_NAME_LEN);
    }
    /* Painted so that the high-water mark can be measured. */
    for(uint32_t i = 0; i < stack_words; i++) {
        stack[i] = 0xA5A5A5A5u;
    }
    // The port prepares the task before it is put on a ready list, since it may be chosen from
    // then on.
    kernel_port_task_init(tcb, function, parameter);

    kernel_critical_enter();
    add_to_ready(tcb);
    if(outranks_current(tcb)) {
        yield_from_api();
    }
    kernel_critical_exit();
    return tcb;
}

// Null means the calling task. The task leaves its lists, and its stack and control block are not
// freed here.
void kernel_task_delete(KernelTask* task) {
    kernel_critical_enter();
    if(task == nullptr) {
        task = current_task;
    }
    list_remove(&task->state_item);
    list_remove(&task->event_item);
    task->state = KernelTaskStateDeleted;
    kernel_port_task_deleted(task);
    if(task == current_task) {
        yield_from_api();
    }
    kernel_critical_exit();
}

void kernel_task_suspend(KernelTask* task) {
    kernel_critical_enter();
    if(task == nullptr) {
        task = current_task;
    }
    list_remove(&task->state_item);
    list_remove(&task->event_item);
    // The wait is abandoned, so a later notification is stored for the task but does not wake it.
    for(auto& state : task->notify_state) {
        if(state == NotifyWaiting) {
            state = NotifyIdle;
        }
    }
    task->state = KernelTaskStateSuspended;
    list_insert_end(&suspended_list, &task->state_item);
    if(task == current_task) {
        yield_from_api();
    }
    kernel_critical_exit();
}

void kernel_task_resume(KernelTask* task) {
    kernel_critical_enter();
    // The state check keeps this from cutting short a blocked task's wait, even one without a
    // limit that shares suspended_list.
    if(task != nullptr && task->state == KernelTaskStateSuspended) {
        if(wake_task(task)) {
            yield_from_api();
        }
    }
    kernel_critical_exit();
}

void kernel_task_delay(KernelTick ticks) {
    if(ticks == 0) {
        kernel_task_yield();
        return;
    }
    kernel_critical_enter();
    block_current(nullptr, ticks);
    kernel_critical_exit();
}

// Moves the caller behind its equals: A, B, C becomes B, C, A. Lower priorities get no turn from
// this.
void kernel_task_yield(void) {
    kernel_critical_enter();
    KernelTask* task = current_task;
    list_remove(&task->state_item);
    list_insert_end(&ready_lists[task->priority], &task->state_item);
    yield_from_api();
    kernel_critical_exit();
}

KernelTask* kernel_task_get_current(void) {
    return current_task;
}

KernelTask* kernel_task_get_idle(void) {
    return idle_task;
}

KernelTaskState kernel_task_get_state(KernelTask* task) {
    return static_cast<KernelTaskState>(task->state);
}

const char* kernel_task_get_name(KernelTask* task) {
    if(task == nullptr) {
        task = current_task;
    }
    return task != nullptr ? task->name : nullptr;
}

void kernel_task_set_priority(KernelTask* task, uint32_t priority) {
    if(priority >= KERNEL_PRIORITIES) {
        priority = KERNEL_PRIORITIES - 1;
    }
    kernel_critical_enter();
    if(task == nullptr) {
        task = current_task;
    }
    /* An inherited priority stays until the mutexes are given back, unless
     * the new base is higher still. */
    bool inherited = task->priority != task->base_priority;
    task->base_priority = priority;
    // With base 1 raised to 4 by inheritance, a new base of 2 leaves the task at 4, while a new
    // base of 5 takes effect at once.
    if(!inherited || priority > task->priority) {
        task_set_effective_priority(task, priority);
    }
    // Requested in every case, as lowering the caller may leave another task on top. If the caller
    // still ranks first it is simply chosen again.
    yield_from_api();
    kernel_critical_exit();
}

uint32_t kernel_task_get_priority(KernelTask* task) {
    kernel_critical_enter();
    uint32_t priority = (task == nullptr ? current_task : task)->priority;
    kernel_critical_exit();
    return priority;
}

void kernel_task_set_tls(KernelTask* task, uint32_t index, void* value) {
    if(index >= KERNEL_TLS_SLOTS) {
        return;
    }
    (task == nullptr ? current_task : task)->tls[index] = value;
}

void* kernel_task_get_tls(KernelTask* task, uint32_t index) {
    if(index >= KERNEL_TLS_SLOTS) {
        return nullptr;
    }
    task = task == nullptr ? current_task : task;
    return task != nullptr ? task->tls[index] : nullptr;
}

// Counts painted words from index 0, the end a downward-growing stack reaches last. If the first
// 40 words are untouched, the result is 40.
uint32_t kernel_task_get_stack_high_water_mark(KernelTask* task) {
    task = task == nullptr ? current_task : task;
    uint32_t free_words = 0;
    while(free_words < task->stack_words && task->stack[free_words] == 0xA5A5A5A5u) {
        free_words++;
    }
    return free_words;
}

/* --- Notifications -------------------------------------------------------- */

static bool notify_locked(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous, bool* switch_needed
) {
    if(previous != nullptr) {
        *previous = task->notify_value[index];
    }
    // Kept from before the update, because the state becomes NotifyReceived before the waiting
    // test.
    uint8_t state = task->notify_state[index];
    switch(action) {
    case KernelNotifyActionNone:
        break;
    case KernelNotifyActionSetBits:
        task->notify_value[index] |= value;
        break;
    case KernelNotifyActionIncrement:
        task->notify_value[index]++;
        break;
    case KernelNotifyActionSetValueOverwrite:
        task->notify_value[index] = value;
        break;
    case KernelNotifyActionSetValueNoOverwrite:
        if(state == NotifyReceived) {
            return false;
        }
        task->notify_value[index] = value;
        break;
    }
    task->notify_state[index] = NotifyReceived;
    // Both tests are needed: after a timeout the task is already ready while its slot still says
    // NotifyWaiting. It must not be queued again, and it will find the notification when it runs.
    if(state == NotifyWaiting && task->state == KernelTaskStateBlocked) {
        *switch_needed = wake_task(task);
    }
    return true;
}

bool kernel_task_notify(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous
) {
    if(task == nullptr || index >= KERNEL_NOTIFY_SLOTS) {
        return false;
    }
    kernel_critical_enter();
    bool switch_needed = false;
    bool result = notify_locked(task, index, value, action, previous, &switch_needed);
    if(switch_needed) {
        yield_from_api();
    }
    kernel_critical_exit();
    return result;
}

bool kernel_task_notify_from_isr(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous, bool* woken
) {
    if(task == nullptr || index >= KERNEL_NOTIFY_SLOTS) {
        return false;
    }
    uint32_t mask = kernel_port_set_mask();
    bool switch_needed = false;
    bool result = notify_locked(task, index, value, action, previous, &switch_needed);
    // Set to true but not cleared, so one flag can gather several calls in a handler before
    // kernel_yield_from_isr. The caller initialises it to false.
    if(switch_needed && woken != nullptr) {
        *woken = true;
    }
    kernel_port_restore_mask(mask);
    return result;
}

// Waits in two critical sections. Leaving the first lets the requested switch happen, and the
// second runs after the task is woken or times out. A notification already pending skips both
// clear_on_entry and the block.
bool kernel_task_notify_wait(
    uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value, KernelTick timeout
) {
    if(index >= KERNEL_NOTIFY_SLOTS) {
        return false;
    }
    KernelTask* task = current_task;
    kernel_critical_enter();
    if(task->notify_state[index] != NotifyReceived) {
        task->notify_value[index] &= ~clear_on_entry;
        task->notify_state[index] = NotifyWaiting;
        if(timeout > 0) {
            block_current(nullptr, timeout);
        }
    }
    kernel_critical_exit();

    kernel_critical_enter();
    if(value != nullptr) {
        *value = task->notify_value[index];
    }
    // Judged from the slot rather than from how the task woke, so a notification arriving just
    // after the timeout still counts.
    bool received = task->notify_state[index] == NotifyReceived;
    if(received) {
        // With value 5 and clear_on_exit 1 the caller receives 5 and 4 stays stored. On a timeout
        // the value is still copied out but no bits are cleared.
        task->notify_value[index] &= ~clear_on_exit;
    }
    task->notify_state[index] = NotifyIdle;
    kernel_critical_exit();
    return received;
}
