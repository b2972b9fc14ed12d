#include <toolbox/stream/buffered_file_stream.h>

#include <stdlib.h>

#include "stream_cache.h"
#include "stream_i.h"
#include <toolbox/stream/file_stream.h>
#include <vorn/core/check.h>

/* While sync_pending is false the cache is a read window and the file stands
 * at its end: logical position = file position - size + cache position.
 * While it is true the cache holds bytes not yet stored and the file stands
 * at its start: logical position = file position + cache position. */
typedef struct {
    Stream stream_base;
    Stream* file_stream;
    StreamCache* cache;
    bool sync_pending;
} BufferedFileStream;

static void buffered_file_stream_free(Stream* stream);
static bool buffered_file_stream_eof(Stream* stream);
static void buffered_file_stream_clean(Stream* stream);
static bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
static size_t buffered_file_stream_tell(Stream* stream);
static size_t buffered_file_stream_size(Stream* stream);
static size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size);
static size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size);
static bool buffered_file_stream_delete_and_insert(
    Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx
);

static const StreamVTable buffered_file_stream_vtable = {
    buffered_file_stream_free,
    buffered_file_stream_eof,
    buffered_file_stream_clean,
    buffered_file_stream_seek,
    buffered_file_stream_tell,
    buffered_file_stream_size,
    buffered_file_stream_write,
    buffered_file_stream_read,
    buffered_file_stream_delete_and_insert,
};

static BufferedFileStream* buffered_file_stream_cast(Stream* stream) {
    vorn_check(stream && stream->vtable == &buffered_file_stream_vtable);
    return reinterpret_cast<BufferedFileStream*>(stream);
}

/* Stores the pending bytes and puts the file back at the logical position. */
static bool buffered_file_stream_flush(BufferedFileStream* stream) {
    size_t rest = stream_cache_size(stream->cache) - stream_cache_pos(stream->cache);
    bool result = stream_cache_flush(stream->cache, stream->file_stream);
    if(result && rest > 0) {
        result = stream_seek(stream->file_stream, -static_cast<int32_t>(rest), StreamOffsetFromCurrent);
    }
    stream->sync_pending = false;
    return result;
}

/* Gives back the unread part of the read window: the file moves to the
 * logical position and the cache is dropped. */
static bool buffered_file_stream_unread(BufferedFileStream* stream) {
    size_t rest = stream_cache_size(stream->cache) - stream_cache_pos(stream->cache);
    if(rest > 0 && !stream_seek(stream->file_stream, -static_cast<int32_t>(rest), StreamOffsetFromCurrent)) {
        return false;
    }
    stream_cache_drop(stream->cache);
    return true;
}

static bool buffered_file_stream_flush_or_unread(BufferedFileStream* stream) {
    return stream->sync_pending ? buffered_file_stream_flush(stream) : buffered_file_stream_unread(stream);
}

Stream* buffered_file_stream_alloc(Storage* storage) {
    BufferedFileStream* stream = static_cast<BufferedFileStream*>(malloc(sizeof(BufferedFileStream)));
    stream->stream_base.vtable = &buffered_file_stream_vtable;
    stream->file_stream = file_stream_alloc(storage);
    stream->cache = stream_cache_alloc();
    stream->sync_pending = false;
    return &stream->stream_base;
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    stream_cache_drop(buffered->cache);
    buffered->sync_pending = false;
    return file_stream_open(buffered->file_stream, path, access_mode, open_mode);
}

bool buffered_file_stream_sync(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    return buffered->sync_pending ? buffered_file_stream_flush(buffered) : true;
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    if(!buffered_file_stream_flush_or_unread(buffered)) {
        return false;
    }
    return file_stream_close(buffered->file_stream);
}

static void buffered_file_stream_free(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    buffered_file_stream_sync(stream);
    stream_free(buffered->file_stream);
    stream_cache_free(buffered->cache);
    free(buffered);
}

static bool buffered_file_stream_eof(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    if(buffered->sync_pending) {
        return buffered_file_stream_tell(stream) >= buffered_file_stream_size(stream);
    }
    return stream_eof(buffered->file_stream) && stream_cache_at_end(buffered->cache);
}

static void buffered_file_stream_clean(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    buffered->sync_pending = false;
    stream_cache_drop(buffered->cache);
    stream_clean(buffered->file_stream);
}

static bool buffered_file_stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    if(offset_type != StreamOffsetFromCurrent) {
        if(!buffered_file_stream_flush_or_unread(buffered)) {
            return false;
        }
        return stream_seek(buffered->file_stream, offset, offset_type);
    }
    int32_t moved = stream_cache_seek(buffered->cache, offset);
    if(moved == offset) {
        return true;
    }
    int64_t remaining = static_cast<int64_t>(offset) - moved;
    if(buffered->sync_pending) {
        if(!buffered_file_stream_flush(buffered)) {
            return false;
        }
    } else {
        /* The file stands at the window's end, past the logical position. */
        remaining -= static_cast<int64_t>(stream_cache_size(buffered->cache) - stream_cache_pos(buffered->cache));
        stream_cache_drop(buffered->cache);
    }
    if(remaining < INT32_MIN || remaining > INT32_MAX) {
        return false;
    }
    return stream_seek(buffered->file_stream, static_cast<int32_t>(remaining), StreamOffsetFromCurrent);
}

static size_t buffered_file_stream_tell(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    size_t position = stream_tell(buffered->file_stream) + stream_cache_pos(buffered->cache);
    return buffered->sync_pending ? position : position - stream_cache_size(buffered->cache);
}

static size_t buffered_file_stream_size(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    size_t size = stream_size(buffered->file_stream);
    if(buffered->sync_pending) {
        size_t end = stream_tell(buffered->file_stream) + stream_cache_size(buffered->cache);
        size = end > size ? end : size;
    }
    return size;
}

static size_t buffered_file_stream_write(Stream* stream, const uint8_t* data, size_t size) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    if(!buffered->sync_pending && !buffered_file_stream_unread(buffered)) {
        return 0;
    }
    buffered->sync_pending = true;
    size_t done = 0;
    /* Bytes of this call that are in the cache, not yet stored. */
    size_t window_start = 0;
    while(done < size) {
        done += stream_cache_write(buffered->cache, data + done, size - done);
        if(stream_cache_pos(buffered->cache) == STREAM_CACHE_SIZE) {
            if(!stream_cache_flush(buffered->cache, buffered->file_stream)) {
                return window_start;
            }
            window_start = done;
        }
    }
    return done;
}

static size_t buffered_file_stream_read(Stream* stream, uint8_t* data, size_t size) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    size_t done = 0;
    while(true) {
        done += stream_cache_read(buffered->cache, data + done, size - done);
        if(done == size) {
            break;
        }
        if(buffered->sync_pending && !buffered_file_stream_flush(buffered)) {
            break;
        }
        if(stream_cache_fill(buffered->cache, buffered->file_stream) == 0) {
            break;
        }
    }
    return done;
}

static bool buffered_file_stream_delete_and_insert(
    Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx
) {
    BufferedFileStream* buffered = buffered_file_stream_cast(stream);
    if(!buffered_file_stream_flush_or_unread(buffered)) {
        return false;
    }
    return stream_delete_and_insert(buffered->file_stream, delete_size, write_callback, ctx);
}
