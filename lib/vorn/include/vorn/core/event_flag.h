/* VornEventFlag: 24 flag bits (0 to 23) that threads wait on and that
 * threads and interrupts set and clear. */
#pragma once

#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornEventFlag VornEventFlag;

/* Not from an interrupt; all bits clear. */
VornEventFlag* vorn_event_flag_alloc(void);
/* Not from an interrupt; no event loop may wait on it. */
void vorn_event_flag_free(VornEventFlag* flag);

/* `flags` below 0x1000000. In a thread: returns the bits after the set (bits
 * that woken waiters cleared are gone). From an interrupt the set is handed
 * to the timer service task: returns `flags`, or VornFlagErrorResource when
 * the hand-over failed. */
uint32_t vorn_event_flag_set(VornEventFlag* flag, uint32_t flags);
/* `flags` below 0x1000000. Returns the bits before the clear (from an
 * interrupt the clear is handed over; VornFlagErrorResource if that
 * failed). */
uint32_t vorn_event_flag_clear(VornEventFlag* flag, uint32_t flags);
/* Not from an interrupt; `flags` below 0x1000000. Waits for all
 * (VornFlagWaitAll) or any of `flags`, clearing them on success unless
 * VornFlagNoClear is given. Returns the bits seen, or VornFlagErrorTimeout
 * (VornFlagErrorResource when `timeout` is 0). */
uint32_t vorn_event_flag_wait(VornEventFlag* flag, uint32_t flags, uint32_t options, VornWait timeout);

#ifdef __cplusplus
}
#endif
