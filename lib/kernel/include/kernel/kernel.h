/* Small preemptive priority kernel: the portable core's interface.
 *
 * Every object is created in memory the caller supplies (the structures are
 * public only so that callers can size and embed them; their fields belong to
 * the kernel). Calls named *_from_isr are the ones allowed in interrupt
 * context; they never block and report through `woken` whether a task of
 * higher priority than the interrupted one became ready, in which case the
 * handler ends with kernel_yield_from_isr(true).
 *
 * Timeouts are in ticks (1 ms); KERNEL_WAIT_FOREVER waits without limit and 0
 * never blocks. Waiters on one object are served highest priority first and
 * first come, first served among equals.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <kernel/kernel_port_config.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KERNEL_TICK_RATE_HZ 1000u
#define KERNEL_PRIORITIES 32u
#define KERNEL_TASK_NAME_LEN 32u
#define KERNEL_TLS_SLOTS 2u
#define KERNEL_NOTIFY_SLOTS 3u
#define KERNEL_WAIT_FOREVER 0xFFFFFFFFu
/* Event groups keep their top 8 bits for the kernel. */
#define KERNEL_EVENT_BITS_MASK 0x00FFFFFFu
#define KERNEL_IDLE_STACK_WORDS 128u
#define KERNEL_TIMER_STACK_WORDS 256u
#define KERNEL_TIMER_PRIORITY (KERNEL_PRIORITIES - 1u)
#define KERNEL_TIMER_QUEUE_LENGTH 16u

typedef uint32_t KernelTick;
typedef void (*KernelTaskFunction)(void* parameter);

typedef struct KernelList KernelList;

typedef struct KernelListItem {
    struct KernelListItem* next;
    struct KernelListItem* prev;
    KernelList* list;
    uint64_t key;
    void* owner;
} KernelListItem;

struct KernelList {
    KernelListItem end; /* sentinel */
    uint32_t count;
};

typedef enum {
    KernelTaskStateRunning = 0,
    KernelTaskStateReady,
    KernelTaskStateBlocked,
    KernelTaskStateSuspended,
    KernelTaskStateDeleted,
} KernelTaskState;

typedef enum {
    KernelNotifyActionNone = 0,
    KernelNotifyActionSetBits,
    KernelNotifyActionIncrement,
    KernelNotifyActionSetValueOverwrite,
    KernelNotifyActionSetValueNoOverwrite,
} KernelNotifyAction;

/* Task control block. The port's context comes first (the Cortex-M33 port
 * keeps the saved stack pointer there). */
typedef struct KernelTask {
    KernelPortTask port;
    KernelListItem state_item; /* ready, delayed or suspended list */
    KernelListItem event_item; /* waiters of one object */
    uint32_t priority;
    uint32_t base_priority;
    uint32_t mutexes_held;
    uint8_t state;
    uint8_t notify_state[KERNEL_NOTIFY_SLOTS];
    uint32_t notify_value[KERNEL_NOTIFY_SLOTS];
    void* tls[KERNEL_TLS_SLOTS];
    uint32_t* stack;
    uint32_t stack_words;
    uint32_t event_wait_bits; /* event group: the bits and mode waited for */
    uint32_t event_wait_flags;
    uint32_t event_result; /* event group: the bits when the wait ended */
    bool event_satisfied;  /* set by the waker before the task runs again */
    char name[KERNEL_TASK_NAME_LEN + 1];
} KernelTask;

typedef struct {
    KernelList senders;   /* tasks waiting for space */
    KernelList receivers; /* tasks waiting for data */
} KernelWaiters;

typedef struct {
    KernelWaiters waiters;
    uint8_t* storage;
    uint32_t length;
    uint32_t item_size;
    uint32_t count;
    uint32_t head; /* index of the oldest item */
} KernelQueue;

typedef struct {
    KernelWaiters waiters; /* receivers take, senders would give */
    uint32_t count;
    uint32_t max_count;
} KernelSemaphore;

typedef struct {
    KernelWaiters waiters;
    KernelTask* holder;
    uint32_t recursion; /* times taken by the holder */
    bool recursive;
} KernelMutex;

typedef struct {
    KernelList waiters;
    uint32_t bits;
} KernelEventGroup;

typedef struct {
    KernelWaiters waiters;
    uint8_t* storage; /* size + 1 bytes: one slot stays free */
    uint32_t size;
    uint32_t trigger_level;
    uint32_t head; /* next byte to read */
    uint32_t tail; /* next byte to write */
} KernelStreamBuffer;

typedef struct KernelTimer KernelTimer;
typedef void (*KernelTimerCallback)(KernelTimer* timer);
typedef void (*KernelPendedFunction)(void* parameter1, uint32_t parameter2);

struct KernelTimer {
    KernelListItem item; /* in the active list, keyed by expiry */
    KernelTimerCallback callback;
    void* id;
    const char* name;
    KernelTick period;
    bool auto_reload;
    bool active; /* as seen by the timer task */
};

/* --- Scheduler ----------------------------------------------------------- */

/* Resets every kernel structure; must run before any other call (and again
 * before a new run on the host). */
void kernel_init(void);
/* Creates the idle and timer tasks and runs the highest-priority ready task.
 * Returns only when the port stops the scheduler (host). */
void kernel_scheduler_start(void);
bool kernel_scheduler_is_running(void);
/* Nested; while suspended no context switch happens and ticks are held. */
void kernel_scheduler_suspend(void);
/* Returns true when it switched to another task on resuming. */
bool kernel_scheduler_resume(void);
bool kernel_scheduler_is_suspended(void);

KernelTick kernel_tick_get(void);
KernelTick kernel_tick_get_from_isr(void);

/* Critical sections. The task forms nest; the ISR forms save and restore the
 * interrupt mask. A context switch requested inside one happens when the
 * outermost task-level section ends. */
void kernel_critical_enter(void);
void kernel_critical_exit(void);
uint32_t kernel_critical_enter_from_isr(void);
void kernel_critical_exit_from_isr(uint32_t saved_mask);
/* Global interrupt switch, used before the scheduler starts. */
void kernel_interrupts_disable(void);
void kernel_interrupts_enable(void);
bool kernel_in_isr(void);
/* Thread mode with interrupts masked (a critical section or disabled). */
bool kernel_interrupts_masked(void);
/* From an interrupt: request a switch when the handler returns. */
void kernel_yield_from_isr(bool switch_required);

/* Application hooks: memory for the idle and timer tasks. */
void vApplicationGetIdleTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words);
void vApplicationGetTimerTaskMemory(KernelTask** tcb, uint32_t** stack, uint32_t* stack_words);

/* --- Tasks --------------------------------------------------------------- */

/* Returns `tcb`; NULL if an argument is invalid. The name is copied and cut at
 * KERNEL_TASK_NAME_LEN characters. */
KernelTask* kernel_task_create_static(
    KernelTaskFunction function,
    const char* name,
    uint32_t stack_words,
    void* parameter,
    uint32_t priority,
    uint32_t* stack,
    KernelTask* tcb
);
/* NULL deletes the calling task (the call then does not return). */
void kernel_task_delete(KernelTask* task);
void kernel_task_suspend(KernelTask* task);
void kernel_task_resume(KernelTask* task);
void kernel_task_delay(KernelTick ticks);
void kernel_task_yield(void);
KernelTask* kernel_task_get_current(void);
KernelTask* kernel_task_get_idle(void);
KernelTask* kernel_task_get_timer(void);
KernelTaskState kernel_task_get_state(KernelTask* task);
const char* kernel_task_get_name(KernelTask* task);
/* NULL means the calling task. */
void kernel_task_set_priority(KernelTask* task, uint32_t priority);
uint32_t kernel_task_get_priority(KernelTask* task);
void kernel_task_set_tls(KernelTask* task, uint32_t index, void* value);
void* kernel_task_get_tls(KernelTask* task, uint32_t index);
/* Smallest free stack seen so far, in words. */
uint32_t kernel_task_get_stack_high_water_mark(KernelTask* task);

/* Notifications: KERNEL_NOTIFY_SLOTS values per task. `previous` may be NULL.
 * Returns false only for SetValueNoOverwrite on a pending notification. */
bool kernel_task_notify(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous
);
bool kernel_task_notify_from_isr(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous, bool* woken
);
/* Waits for a notification on `index`; true if one arrived (its value is in
 * `value`, which may be NULL), false on timeout. */
bool kernel_task_notify_wait(
    uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value, KernelTick timeout
);

/* --- Queues: fixed-size items, copied, first in first out ------------------ */

/* `storage` holds length * item_size bytes. */
KernelQueue* kernel_queue_create_static(KernelQueue* queue, uint32_t length, uint32_t item_size, uint8_t* storage);
bool kernel_queue_send(KernelQueue* queue, const void* item, KernelTick timeout);
bool kernel_queue_send_from_isr(KernelQueue* queue, const void* item, bool* woken);
bool kernel_queue_receive(KernelQueue* queue, void* item, KernelTick timeout);
bool kernel_queue_receive_from_isr(KernelQueue* queue, void* item, bool* woken);
bool kernel_queue_peek(KernelQueue* queue, void* item, KernelTick timeout);
uint32_t kernel_queue_messages_waiting(const KernelQueue* queue);
uint32_t kernel_queue_spaces_available(const KernelQueue* queue);
void kernel_queue_reset(KernelQueue* queue);

/* --- Counting and binary semaphores ------------------------------------- */

KernelSemaphore* kernel_semaphore_create_static(KernelSemaphore* semaphore, uint32_t max_count, uint32_t initial_count);
bool kernel_semaphore_take(KernelSemaphore* semaphore, KernelTick timeout);
bool kernel_semaphore_take_from_isr(KernelSemaphore* semaphore, bool* woken);
/* False when the count is already at its maximum. */
bool kernel_semaphore_give(KernelSemaphore* semaphore);
bool kernel_semaphore_give_from_isr(KernelSemaphore* semaphore, bool* woken);
uint32_t kernel_semaphore_get_count(const KernelSemaphore* semaphore);

/* --- Mutexes with priority inheritance ----------------------------------- */

KernelMutex* kernel_mutex_create_static(KernelMutex* mutex, bool recursive);
/* A normal mutex taken again by its holder is not granted (the call waits for
 * its timeout); a recursive one counts. */
bool kernel_mutex_take(KernelMutex* mutex, KernelTick timeout);
/* False when the caller does not hold it. */
bool kernel_mutex_give(KernelMutex* mutex);
KernelTask* kernel_mutex_get_holder(const KernelMutex* mutex);

/* --- Event groups (24 usable bits) -------------------------------------- */

KernelEventGroup* kernel_event_group_create_static(KernelEventGroup* group);
/* Returns the bits after the set, after waiters woken by it cleared theirs. */
uint32_t kernel_event_group_set_bits(KernelEventGroup* group, uint32_t bits);
/* Returns the bits before the clear. */
uint32_t kernel_event_group_clear_bits(KernelEventGroup* group, uint32_t bits);
/* Returns the bits when the wait ended: on success before clearing, on
 * timeout the current bits (the caller tests the condition again). */
uint32_t kernel_event_group_wait_bits(
    KernelEventGroup* group, uint32_t bits, bool clear_on_exit, bool wait_all, KernelTick timeout
);
uint32_t kernel_event_group_get_bits(const KernelEventGroup* group);
/* Deferred to the timer task; false when its command queue is full. */
bool kernel_event_group_set_bits_from_isr(KernelEventGroup* group, uint32_t bits, bool* woken);
bool kernel_event_group_clear_bits_from_isr(KernelEventGroup* group, uint32_t bits);

/* --- Stream buffers: one writer, one reader ------------------------------ */

/* `storage` holds size + 1 bytes. A reader blocked on an empty buffer wakes
 * once trigger_level bytes are available (a level of 0 counts as 1). */
KernelStreamBuffer*
kernel_stream_buffer_create_static(KernelStreamBuffer* buffer, uint32_t size, uint32_t trigger_level, uint8_t* storage);
/* Waits up to `timeout` for room for all of `length`, then writes what fits. */
size_t kernel_stream_buffer_send(KernelStreamBuffer* buffer, const void* data, size_t length, KernelTick timeout);
size_t kernel_stream_buffer_send_from_isr(KernelStreamBuffer* buffer, const void* data, size_t length, bool* woken);
/* Returns at once with what is there; on an empty buffer waits up to
 * `timeout` for the trigger level, then reads what is there. */
size_t kernel_stream_buffer_receive(KernelStreamBuffer* buffer, void* data, size_t length, KernelTick timeout);
size_t kernel_stream_buffer_receive_from_isr(KernelStreamBuffer* buffer, void* data, size_t length, bool* woken);
size_t kernel_stream_buffer_bytes_available(const KernelStreamBuffer* buffer);
size_t kernel_stream_buffer_spaces_available(const KernelStreamBuffer* buffer);
/* Only while nobody waits on it; false otherwise. */
bool kernel_stream_buffer_reset(KernelStreamBuffer* buffer);

/* --- Software timers, run by the timer-service task ---------------------- */

KernelTimer* kernel_timer_create_static(
    KernelTimer* timer, const char* name, KernelTick period, bool auto_reload, void* id, KernelTimerCallback callback
);
/* Commands to the timer task; false when its queue stayed full for `timeout`.
 * Start (re)starts the timer from the tick at which the call was made. */
bool kernel_timer_start(KernelTimer* timer, KernelTick timeout);
bool kernel_timer_stop(KernelTimer* timer, KernelTick timeout);
/* Sets the period and (re)starts the timer from now. */
bool kernel_timer_change_period(KernelTimer* timer, KernelTick period, KernelTick timeout);
bool kernel_timer_start_from_isr(KernelTimer* timer, bool* woken);
bool kernel_timer_stop_from_isr(KernelTimer* timer, bool* woken);
bool kernel_timer_is_active(const KernelTimer* timer);
void* kernel_timer_get_id(const KernelTimer* timer);
KernelTick kernel_timer_get_period(const KernelTimer* timer);
/* Runs `function(parameter1, parameter2)` on the timer task. */
bool kernel_timer_pend_function_call(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, KernelTick timeout
);
bool kernel_timer_pend_function_call_from_isr(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, bool* woken
);

#ifdef __cplusplus
}
#endif
