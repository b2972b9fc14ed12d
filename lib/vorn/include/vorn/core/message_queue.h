/* VornMessageQueue: fixed-size messages, copied in and out, first in first
 * out. Usable from interrupts (and with interrupts masked) with timeout 0. */
#pragma once

#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornMessageQueue VornMessageQueue;

/* Not from an interrupt; both above 0. */
VornMessageQueue* vorn_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
/* Not from an interrupt; no event loop may wait on it. */
void vorn_message_queue_free(VornMessageQueue* queue);

/* Copies `msg` to the back. NULL `msg`: VornStatusErrorParameter. From an
 * interrupt `timeout` must be 0 (else VornStatusErrorParameter) and a full
 * queue is VornStatusErrorResource; in a thread a full queue is
 * VornStatusErrorTimeout, or VornStatusErrorResource when `timeout` is 0. */
VornStatus vorn_message_queue_put(VornMessageQueue* queue, const void* msg, VornWait timeout);
/* Copies the front message to `msg`; the same rules for an empty queue. */
VornStatus vorn_message_queue_get(VornMessageQueue* queue, void* msg, VornWait timeout);

uint32_t vorn_message_queue_get_count(VornMessageQueue* queue);
uint32_t vorn_message_queue_get_space(VornMessageQueue* queue);

#ifdef __cplusplus
}
#endif
