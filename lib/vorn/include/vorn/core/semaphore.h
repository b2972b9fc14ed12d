/* VornSemaphore: a counting semaphore; a maximum of 1 makes it binary. */
#pragma once

#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornSemaphore VornSemaphore;

/* Not from an interrupt; `max_count` at least 1, `initial_count` at most
 * `max_count`. */
VornSemaphore* vorn_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
/* Not from an interrupt; no event loop may wait on it. */
void vorn_semaphore_free(VornSemaphore* semaphore);

/* Takes one count. From an interrupt `timeout` must be 0 (else
 * VornStatusErrorParameter) and failure is VornStatusErrorResource; in a
 * thread failure is VornStatusErrorTimeout, or VornStatusErrorResource when
 * `timeout` is 0. */
VornStatus vorn_semaphore_acquire(VornSemaphore* semaphore, VornWait timeout);
/* Gives one count, also from an interrupt; VornStatusErrorResource when the
 * count is at its maximum. */
VornStatus vorn_semaphore_release(VornSemaphore* semaphore);

uint32_t vorn_semaphore_get_count(VornSemaphore* semaphore);
/* The maximum minus the count. */
uint32_t vorn_semaphore_get_space(VornSemaphore* semaphore);

#ifdef __cplusplus
}
#endif
