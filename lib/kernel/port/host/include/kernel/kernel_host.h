/* Host port controls: clocks, simulated interrupts and device events, and
 * stopping a simulation.
 *
 * Virtual clock (the default): time moves only when every task is blocked
 * (it jumps to the next tick a task waits for or the next device event) or
 * when code busy-waits; a run is repeatable. Real clock: a tick per
 * wall-clock millisecond.
 *
 * Interrupts are delivered in interrupt context (kernel_in_isr() is true) on
 * the running task, at the next point where the running code enters the
 * kernel or lifts an interrupt mask, and at once when the processor is idle. They never interrupt each other.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KernelHostClockVirtual = 0,
    KernelHostClockReal = 1,
} KernelHostClock;

typedef void (*KernelHostIsr)(void* context);
typedef void (*KernelHostStopHandler)(void* context);

/* Before kernel_scheduler_start. */
void kernel_host_set_clock(KernelHostClock clock);
KernelHostClock kernel_host_get_clock(void);
/* Called on the thread that started the scheduler once the run has stopped,
 * instead of returning from kernel_scheduler_start; NULL returns. */
void kernel_host_set_stop_handler(KernelHostStopHandler handler, void* context);

/* Simulated time since the scheduler was started, in nanoseconds. */
uint64_t kernel_host_time_ns(void);
/* Spends `ns` of simulated time in the calling code (a busy wait): ticks and
 * device events that fall due are delivered on the way. In real-clock mode it
 * sleeps. Returns the simulated time at its end, as kernel_host_time_ns. */
uint64_t kernel_host_busy_wait_ns(uint64_t ns);

/* Raises interrupt `irq` (shown in reports; negative for core exceptions):
 * `isr(context)` runs in interrupt context as soon as interrupts allow. Safe
 * from any host thread. */
void kernel_host_irq_raise(int32_t irq, KernelHostIsr isr, void* context);
/* The interrupt being handled, or 0 in thread mode. */
int32_t kernel_host_active_irq(void);

/* Device event: raises `irq` with `isr` when simulated time reaches `due_ns`.
 * Returns an id for kernel_host_event_cancel. Safe from any host thread. */
uint64_t kernel_host_event_schedule(uint64_t due_ns, int32_t irq, KernelHostIsr isr, void* context);
/* True if the event had not fired yet. */
bool kernel_host_event_cancel(uint64_t id);

/* Ends the simulation: every task is abandoned and the thread that
 * started the scheduler continues (see kernel_host_set_stop_handler). Called
 * from a task or an interrupt it does not return; called from another host
 * thread it returns at once. */
void kernel_host_stop(void);
/* True when the last run stopped because every task was blocked for ever
 * with no device event pending. */
bool kernel_host_stopped_by_deadlock(void);

#ifdef __cplusplus
}
#endif
