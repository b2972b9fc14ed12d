/* Critical sections usable from any context: a thread, an interrupt, thread
 * code with interrupts already masked, or start-up code before the scheduler
 * runs. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What __vorn_critical_enter did, so that the exit can undo exactly that. */
typedef struct {
    uint32_t isrm; /* the interrupt mask saved on entry from an interrupt */
    bool from_isr;
    bool kernel_running;
} __VornCriticalInfo;

__VornCriticalInfo __vorn_critical_enter(void);
void __vorn_critical_exit(__VornCriticalInfo info);

#ifdef __cplusplus
}
#endif
