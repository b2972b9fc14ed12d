/* Run-length decompression. Each run is an opcode byte with a count
 * n = opcode & 0x7F: with bit 7 set, n * blk_size literal bytes follow;
 * otherwise one block of blk_size bytes follows, repeated n times. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* False when a run would write past `dest_len` or read past `src_len`;
 * on success `*result_len` is the number of bytes written. `src` and
 * `dest` may be NULL only with a length of 0; `result_len` must be given
 * and `blk_size` above 0 (checked). */
bool rle_decompress(
    const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len, size_t blk_size, size_t* result_len
);

#ifdef __cplusplus
}
#endif
