/* The core runtime's start: initialisation before the scheduler, the
 * scheduler itself and the thread reaper. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Thread reaper queue, log and record registry. Only before the scheduler
 * runs, and not from an interrupt. */
void vorn_init(void);

/* Starts the scheduler; returns only if the kernel stops. */
void vorn_run(void);

/* Reaps finished threads for ever. */
[[noreturn]] void vorn_background(void);

#ifdef __cplusplus
}
#endif
