/* VornStreamBuffer: a byte pipe for one writer and one reader at a time (in
 * this system an interrupt handler writes and a thread reads). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vorn/core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VornStreamBuffer VornStreamBuffer;

/* Holds up to `size` bytes (above 0); a blocked reader wakes once
 * `trigger_level` bytes (at most `size`) are available. */
VornStreamBuffer* vorn_stream_buffer_alloc(size_t size, size_t trigger_level);
/* No event loop may wait on it. */
void vorn_stream_buffer_free(VornStreamBuffer* stream_buffer);

/* Writes up to `length` bytes and returns how many; in a thread it waits up
 * to `timeout` for room for all of them, in an interrupt it does not wait. */
size_t vorn_stream_buffer_send(VornStreamBuffer* stream_buffer, const void* data, size_t length, VornWait timeout);
/* Reads up to `length` bytes and returns how many; in a thread an empty
 * buffer is waited on up to `timeout`, in an interrupt it is not. */
size_t vorn_stream_buffer_receive(VornStreamBuffer* stream_buffer, void* data, size_t length, VornWait timeout);

size_t vorn_stream_buffer_bytes_available(VornStreamBuffer* stream_buffer);

#ifdef __cplusplus
}
#endif
