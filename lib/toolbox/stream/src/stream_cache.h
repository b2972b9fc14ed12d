/* A 1 KiB window of a stream's data with a cursor, for buffered streams.
 * Invariant (checked): position <= size <= STREAM_CACHE_SIZE. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <toolbox/stream/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_CACHE_SIZE 1024u

typedef struct StreamCache StreamCache;

StreamCache* stream_cache_alloc(void);
void stream_cache_free(StreamCache* cache);
/* Size and position to 0. */
void stream_cache_drop(StreamCache* cache);
bool stream_cache_at_end(StreamCache* cache);
size_t stream_cache_size(StreamCache* cache);
size_t stream_cache_pos(StreamCache* cache);
/* Reads up to STREAM_CACHE_SIZE bytes of `stream` into the cache, position
 * 0; returns the count. */
size_t stream_cache_fill(StreamCache* cache, Stream* stream);
/* Writes every valid byte to `stream` and empties the cache; true when all
 * were written. */
bool stream_cache_flush(StreamCache* cache, Stream* stream);
/* Copies what is wanted and available from the position; advances. */
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size);
/* Copies what fits from the position on; advances and extends the size. */
size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size);
/* Moves the position by `offset` clamped to the window; returns the
 * distance moved. */
int32_t stream_cache_seek(StreamCache* cache, int32_t offset);

#ifdef __cplusplus
}
#endif
