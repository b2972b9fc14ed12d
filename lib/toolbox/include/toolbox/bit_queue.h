/* A reader of bit fields from a byte buffer, most significant bit first. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const uint8_t* buffer; /* borrowed */
    size_t size_bytes;     /* ceil(size_bits / 8) */
    size_t size_bits;
    size_t byte_pos;      /* the current byte */
    size_t bit_pos;       /* bits already taken from the current byte, 0 to 8 */
    size_t bit_pos_total; /* bits taken in all */
} BitQ;

/* `bit_queue` and `buffer` must be given (checked). */
void bit_queue_init(BitQ* bit_queue, const uint8_t* buffer, size_t size_bits);

/* Up to `width` bits (at most 32, checked), appended to the result from the
 * right. Stops early once size_bits have been taken; a read that starts
 * before the end is served from whole bytes, even past size_bits within
 * the last byte. */
size_t bit_queue_read(BitQ* bit_queue, uint8_t width);

/* True once size_bits have been taken. */
bool bit_queue_end(const BitQ* bit_queue);

#ifdef __cplusplus
}
#endif
