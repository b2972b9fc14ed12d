/*
 * Keeps a fixed block of stream data in memory with one cursor shared by reads, writes and seeks.
 * A buffered stream fills the block and reads from it, or writes into it and flushes it. The cache
 * keeps no link to a stream, so fill and flush take theirs from the caller, who also has to track
 * where the block belongs in it.
 */
#include "stream_cache.h"

#include <stdlib.h>
#include <string.h>

#include <vorn/core/check.h>

struct StreamCache {
    uint8_t data[STREAM_CACHE_SIZE];
    size_t data_size;
    size_t position;
};

static void stream_cache_check(const StreamCache* cache) {
    vorn_check(cache);
    vorn_check(cache->position <= cache->data_size && cache->data_size <= STREAM_CACHE_SIZE);
}

StreamCache* stream_cache_alloc(void) {
    return static_cast<StreamCache*>(malloc(sizeof(StreamCache)));
}

void stream_cache_free(StreamCache* cache) {
    vorn_check(cache);
    free(cache);
}

void stream_cache_drop(StreamCache* cache) {
    vorn_check(cache);
    cache->data_size = 0;
    cache->position = 0;
}

bool stream_cache_at_end(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->position == cache->data_size;
}

size_t stream_cache_size(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->data_size;
}

size_t stream_cache_pos(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->position;
}

size_t stream_cache_fill(StreamCache* cache, Stream* stream) {
    stream_cache_check(cache);
    // A short read simply makes a smaller window; old bytes beyond data_size are never read.
    cache->data_size = stream_read(stream, cache->data, STREAM_CACHE_SIZE);
    cache->position = 0;
    return cache->data_size;
}

bool stream_cache_flush(StreamCache* cache, Stream* stream) {
    stream_cache_check(cache);
    // The whole window is written from its first byte, wherever the cursor stands, and the cache
    // is emptied whatever the result.
    size_t size = cache->data_size;
    bool written = stream_write(stream, cache->data, size) == size;
    stream_cache_drop(cache);
    return written;
}

size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size) {
    stream_cache_check(cache);
    size_t available = cache->data_size - cache->position;
    size_t count = size < available ? size : available;
    if(count > 0) {
        memcpy(data, cache->data + cache->position, count);
        cache->position += count;
    }
    return count;
}

size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size) {
    stream_cache_check(cache);
    // Room is counted from the cursor, so a write overwrites valid bytes before it extends the
    // window.
    size_t room = STREAM_CACHE_SIZE - cache->position;
    size_t count = size < room ? size : room;
    if(count > 0) {
        memcpy(cache->data + cache->position, data, count);
        cache->position += count;
    }
    // With 100 valid bytes, writing 20 at position 90 grows the size to 110, while writing 20 at
    // position 10 leaves it at 100.
    if(cache->position > cache->data_size) {
        cache->data_size = cache->position;
    }
    return count;
}

int32_t stream_cache_seek(StreamCache* cache, int32_t offset) {
    stream_cache_check(cache);
    // Both limits are distances from the cursor. With 100 bytes and the cursor at 30 they are -30
    // and 70, so an offset of 90 moves 70, and the caller can deal with the remaining 20.
    int32_t low = -static_cast<int32_t>(cache->position);
    int32_t high = static_cast<int32_t>(cache->data_size - cache->position);
    int32_t moved = offset < low ? low : (offset > high ? high : offset);
    cache->position = static_cast<size_t>(static_cast<int32_t>(cache->position) + moved);
    return moved;
}
