/* CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value
 * 0xFFFFFFFF, final complement) over buffers and open storage files.
 *
 * The table has 16 entries (one per nibble) to keep it small in flash. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called with the share of the file read so far, 0 to 100. */
typedef void (*FileCrcProgressCb)(uint8_t progress, void* context);

/* Continues a CRC-32 over `size` bytes: start with `crc` 0 and pass each
 * result back in to cover data in pieces. `buffer` may be NULL only when
 * `size` is 0 (checked). */
uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size);

/* The CRC-32 of an open file from its first byte, read in blocks of 512
 * bytes. `file` must be open and seekable to its start (checked). After
 * every read that ends on a 512-byte boundary, `progress_cb` (optional)
 * gets position * 100 / size. A read that stops early gives the CRC of what
 * could be read. */
uint32_t crc32_calc_file(File* file, FileCrcProgressCb progress_cb, void* context);

#ifdef __cplusplus
}
#endif
