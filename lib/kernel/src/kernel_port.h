/* The seam between the portable kernel core and one CPU port.
 *
 * A port supplies kernel_port_config.h (the KernelPortTask context embedded
 * first in every task control block) and implements the kernel_port_*
 * functions below. It calls back into the core through the kernel_core_*
 * functions, always with interrupts masked.
 *
 * Contract:
 * - kernel_port_task_init prepares a task so that, when first switched to,
 *   it calls function(parameter) with interrupts enabled.
 * - kernel_port_start runs the task the core selected; on a chip it never
 *   returns, on the host it returns once the simulation is stopped.
 * - kernel_port_yield asks for a context switch. Outside any masked section
 *   it happens before the call returns; inside one it happens when the mask is
 *   lifted. A switch always calls kernel_core_switch_context() to choose the
 *   next task.
 * - kernel_port_yield_from_isr pends the switch for the end of the handler.
 * - The mask calls mask only the interrupts that may use the kernel (all of
 *   them on the host); kernel_port_set_mask returns the previous mask.
 * - kernel_port_task_deleted releases what the port holds for a task once
 *   the core has removed it; for the running task it takes effect when the
 *   task has been switched away from.
 * - kernel_port_idle is called by the idle task in a loop: wait for the next
 *   interrupt (on the host, advance virtual time to the next due event).
 *
 * A port also supplies kernel_port_crash.h, the processor's part of a crash
 * entry that captures the registers of the code that failed:
 * - KERNEL_PORT_CRASH_CALL, the instruction that calls the entry, and
 *   KERNEL_PORT_CRASH_MESSAGE_REGISTER, the register holding the message it
 *   is given;
 * - KERNEL_PORT_CRASH_ENTRY(entry, registers, message, report) defines the
 *   naked function `entry`: it stores 13 machine words of registers (the
 *   port says which) into the array `registers` and the message into the
 *   pointer `message`, then goes on to `report`, which never returns (the
 *   arguments are symbol names);
 * - kernel_port_crash_exception() gives the exception being handled
 *   (interrupt number + 16), or 0 in thread mode;
 * - kernel_port_crash_halt(registers, debugger_attached) halts the
 *   processor for good with the stored registers back in place for a
 *   debugger; on a processor that cannot wait for one (the host) it returns.
 */
#pragma once

#include <kernel/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by kernel_init, before any task exists. */
void kernel_port_init(void);
void kernel_port_task_init(KernelTask* task, KernelTaskFunction function, void* parameter);
void kernel_port_start(void);
void kernel_port_yield(void);
void kernel_port_yield_from_isr(void);
void kernel_port_disable_interrupts(void);
void kernel_port_enable_interrupts(void);
uint32_t kernel_port_set_mask(void);
void kernel_port_restore_mask(uint32_t saved_mask);
bool kernel_port_in_isr(void);
bool kernel_port_interrupts_masked(void);
void kernel_port_task_deleted(KernelTask* task);
void kernel_port_idle(void);

/* Called by the port. */

/* Chooses the task to run next; returns it (also kernel_task_get_current). */
KernelTask* kernel_core_switch_context(void);
/* One tick from the tick interrupt; true when a switch is needed. */
bool kernel_core_tick(void);
/* Adds `ticks` without processing them, for a port that slept through them;
 * the caller guarantees no task wakes within them
 * (kernel_core_ticks_until_wake). */
void kernel_core_step_ticks(KernelTick ticks);
/* Ticks until the earliest timed wake-up; KERNEL_WAIT_FOREVER if none. */
KernelTick kernel_core_ticks_until_wake(void);
/* True while some task other than idle is ready. */
bool kernel_core_work_ready(void);

#ifdef __cplusplus
}
#endif
