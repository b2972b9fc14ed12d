#include <toolbox/compress.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "heatshrink_decoder.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "Compress"

#define COMPRESS_GZIP_BUFFER_SIZE 8192u
#define COMPRESS_GZIP_SEEK_BUFFER_SIZE 1024u
/* zlib window bits for a 32 KiB window with the gzip wrapper. */
#define COMPRESS_GZIP_WINDOW_BITS 31

typedef struct {
    void (*free)(CompressStreamDecoder* instance);
    int32_t (*read)(CompressStreamDecoder* instance, uint8_t* data_out, size_t data_out_size);
    bool (*seek)(CompressStreamDecoder* instance, size_t position);
    size_t (*tell)(CompressStreamDecoder* instance);
    bool (*reset)(CompressStreamDecoder* instance);
    bool (*finish)(CompressStreamDecoder* instance);
} CompressStreamDecoderOps;

struct CompressStreamDecoder {
    const CompressStreamDecoderOps* ops;
    union {
        struct {
            heatshrink_decoder* decoder;
            size_t stream_position;
        } heatshrink;
        struct {
            z_stream zs;
            bool is_eof;
            bool is_end; /* inflate reached the member's end */
        } gzip;
    };
    uint8_t* decode_buffer;
    size_t decode_buffer_size;
    size_t decode_buffer_position;
    CompressIoCallback read_cb;
    void* read_context;
};

/* ---- heatshrink ---- */

static void compress_heatshrink_free(CompressStreamDecoder* instance) {
    heatshrink_decoder_free(instance->heatshrink.decoder);
}

/* Fills the output completely or fails: the stream never waits for more
 * input than the callback has. */
static int32_t compress_heatshrink_read(CompressStreamDecoder* instance, uint8_t* data_out, size_t data_out_size) {
    heatshrink_decoder* decoder = instance->heatshrink.decoder;
    size_t done = 0;
    bool input_exhausted = false;
    while(done < data_out_size) {
        size_t produced = 0;
        HSD_poll_res poll = heatshrink_decoder_poll(decoder, data_out + done, data_out_size - done, &produced);
        if(poll < 0) {
            return -1;
        }
        done += produced;
        if(poll == HSDR_POLL_MORE || done == data_out_size) {
            continue;
        }
        /* The decoder has used all its input. */
        while(!input_exhausted && instance->decode_buffer_position < instance->decode_buffer_size) {
            ssize_t count = instance->read_cb(
                instance->read_context,
                instance->decode_buffer + instance->decode_buffer_position,
                instance->decode_buffer_size - instance->decode_buffer_position
            );
            if(count < 0) {
                VORN_LOG_E(TAG, "hs_read: read_cb failed with %ld", static_cast<long>(count));
                return -1;
            }
            if(count == 0) {
                input_exhausted = true;
            }
            instance->decode_buffer_position += static_cast<size_t>(count);
        }
        if(instance->decode_buffer_position == 0) {
            VORN_LOG_E(TAG, "hs_read: data ended %u bytes short", static_cast<unsigned>(data_out_size - done));
            return -1;
        }
        size_t sunk_total = 0;
        while(sunk_total < instance->decode_buffer_position) {
            size_t sunk = 0;
            HSD_sink_res sink = heatshrink_decoder_sink(
                decoder, instance->decode_buffer + sunk_total, instance->decode_buffer_position - sunk_total, &sunk
            );
            if(sink < 0) {
                return -1;
            }
            if(sunk == 0) {
                break;
            }
            sunk_total += sunk;
        }
        memmove(
            instance->decode_buffer, instance->decode_buffer + sunk_total, instance->decode_buffer_position - sunk_total
        );
        instance->decode_buffer_position -= sunk_total;
    }
    instance->heatshrink.stream_position += data_out_size;
    return static_cast<int32_t>(data_out_size);
}

static bool compress_heatshrink_seek(CompressStreamDecoder* instance, size_t position) {
    vorn_check(position >= instance->heatshrink.stream_position);
    if(position == instance->heatshrink.stream_position) {
        return true;
    }
    uint8_t* scratch = static_cast<uint8_t*>(malloc(instance->decode_buffer_size));
    bool result = true;
    while(result && instance->heatshrink.stream_position < position) {
        size_t left = position - instance->heatshrink.stream_position;
        size_t piece = left < instance->decode_buffer_size ? left : instance->decode_buffer_size;
        result = compress_heatshrink_read(instance, scratch, piece) == static_cast<int32_t>(piece);
    }
    free(scratch);
    return result;
}

static size_t compress_heatshrink_tell(CompressStreamDecoder* instance) {
    return instance->heatshrink.stream_position;
}

static bool compress_heatshrink_reset(CompressStreamDecoder* instance) {
    heatshrink_decoder_reset(instance->heatshrink.decoder);
    instance->heatshrink.stream_position = 0;
    instance->decode_buffer_position = 0;
    return true;
}

static bool compress_heatshrink_finish(CompressStreamDecoder*) {
    return true;
}

static const CompressStreamDecoderOps compress_heatshrink_ops = {
    compress_heatshrink_free,
    compress_heatshrink_read,
    compress_heatshrink_seek,
    compress_heatshrink_tell,
    compress_heatshrink_reset,
    compress_heatshrink_finish,
};

/* ---- gzip ---- */

/* zlib allocates from the system heap too. */
static voidpf compress_gzip_alloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    return calloc(items, size);
}

static void compress_gzip_release(voidpf opaque, voidpf address) {
    (void)opaque;
    free(address);
}

static bool compress_gzip_init(CompressStreamDecoder* instance) {
    memset(&instance->gzip.zs, 0, sizeof(instance->gzip.zs));
    instance->gzip.zs.zalloc = compress_gzip_alloc;
    instance->gzip.zs.zfree = compress_gzip_release;
    instance->gzip.is_eof = false;
    instance->gzip.is_end = false;
    int result = inflateInit2(&instance->gzip.zs, COMPRESS_GZIP_WINDOW_BITS);
    if(result != Z_OK) {
        VORN_LOG_E(TAG, "inflateInit2 returned %d", result);
        return false;
    }
    return true;
}

static void compress_gzip_free(CompressStreamDecoder* instance) {
    inflateEnd(&instance->gzip.zs);
}

static int32_t compress_gzip_read(CompressStreamDecoder* instance, uint8_t* data_out, size_t data_out_size) {
    z_stream* zs = &instance->gzip.zs;
    zs->next_out = data_out;
    zs->avail_out = static_cast<uInt>(data_out_size);
    while(zs->avail_out > 0) {
        if(zs->avail_in == 0 && !instance->gzip.is_eof) {
            ssize_t count =
                instance->read_cb(instance->read_context, instance->decode_buffer, instance->decode_buffer_size);
            if(count < 0) {
                VORN_LOG_E(TAG, "gz_read: read_cb failed with %ld", static_cast<long>(count));
                return -1;
            }
            if(count == 0) {
                instance->gzip.is_eof = true;
            } else {
                zs->next_in = instance->decode_buffer;
                zs->avail_in = static_cast<uInt>(count);
            }
        }
        int result = inflate(zs, Z_NO_FLUSH);
        if(result == Z_STREAM_END) {
            instance->gzip.is_end = true;
            break;
        }
        if(result == Z_BUF_ERROR) {
            break;
        }
        if(result != Z_OK) {
            VORN_LOG_E(TAG, "gz_read: inflate returned %d (%s)", result, zs->msg ? zs->msg : "no message");
            return -1;
        }
        if(instance->gzip.is_eof && zs->avail_in == 0) {
            break;
        }
    }
    return static_cast<int32_t>(data_out_size - zs->avail_out);
}

static size_t compress_gzip_tell(CompressStreamDecoder* instance) {
    return static_cast<size_t>(instance->gzip.zs.total_out);
}

static bool compress_gzip_seek(CompressStreamDecoder* instance, size_t position) {
    vorn_check(position >= compress_gzip_tell(instance));
    if(position == compress_gzip_tell(instance)) {
        return true;
    }
    uint8_t* scratch = static_cast<uint8_t*>(malloc(COMPRESS_GZIP_SEEK_BUFFER_SIZE));
    bool result = true;
    while(compress_gzip_tell(instance) < position) {
        size_t left = position - compress_gzip_tell(instance);
        size_t piece = left < COMPRESS_GZIP_SEEK_BUFFER_SIZE ? left : COMPRESS_GZIP_SEEK_BUFFER_SIZE;
        if(compress_gzip_read(instance, scratch, piece) <= 0) {
            VORN_LOG_E(TAG, "gz_read error");
            result = false;
            break;
        }
    }
    free(scratch);
    return result;
}

static bool compress_gzip_reset(CompressStreamDecoder* instance) {
    inflateEnd(&instance->gzip.zs);
    return compress_gzip_init(instance);
}

/* Up to 2 bytes after the member's end: staged input first, then more
 * from the callback. The count, or -1 on a callback error. */
static ssize_t compress_gzip_after_member(CompressStreamDecoder* instance, uint8_t next[2]) {
    z_stream* zs = &instance->gzip.zs;
    size_t count = zs->avail_in < 2u ? zs->avail_in : 2u;
    if(count > 0) {
        memcpy(next, zs->next_in, count);
    }
    while(count < 2u && !instance->gzip.is_eof) {
        ssize_t got = instance->read_cb(instance->read_context, next + count, 2u - count);
        if(got < 0) {
            return -1;
        }
        instance->gzip.is_eof = got == 0;
        count += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(count);
}

static bool compress_gzip_finish(CompressStreamDecoder* instance) {
    uint8_t* scratch = static_cast<uint8_t*>(malloc(COMPRESS_GZIP_SEEK_BUFFER_SIZE));
    ssize_t count;
    do {
        count = compress_gzip_read(instance, scratch, COMPRESS_GZIP_SEEK_BUFFER_SIZE);
    } while(count > 0);
    free(scratch);
    if(count < 0) {
        return false;
    }
    if(!instance->gzip.is_end) {
        VORN_LOG_E(TAG, "gz_finish: the data ends before the gzip trailer");
        return false;
    }
    uint8_t next[2];
    ssize_t after = compress_gzip_after_member(instance, next);
    if(after < 0) {
        VORN_LOG_E(TAG, "gz_finish: read_cb failed");
        return false;
    }
    if(after == 2 && next[0] == 0x1F && next[1] == 0x8B) {
        VORN_LOG_E(TAG, "gz_finish: a second gzip member follows; only one is read");
        return false;
    }
    if(after > 0) {
        VORN_LOG_W(TAG, "gz_finish: bytes after the gzip member ignored");
    }
    return true;
}

static const CompressStreamDecoderOps compress_gzip_ops = {
    compress_gzip_free,
    compress_gzip_read,
    compress_gzip_seek,
    compress_gzip_tell,
    compress_gzip_reset,
    compress_gzip_finish,
};

/* ---- common ---- */

CompressStreamDecoder*
compress_stream_decoder_alloc(CompressType type, const void* config, CompressIoCallback read_cb, void* read_context) {
    vorn_check(read_cb);
    CompressStreamDecoder* instance = NULL;
    if(type == CompressTypeHeatshrink) {
        vorn_check(config);
        const CompressConfigHeatshrink* hs = static_cast<const CompressConfigHeatshrink*>(config);
        if(hs->window_sz2 < COMPRESS_HEATSHRINK_WINDOW_MIN || hs->window_sz2 > COMPRESS_HEATSHRINK_WINDOW_MAX ||
           hs->lookahead_sz2 < COMPRESS_HEATSHRINK_LOOKAHEAD_MIN || hs->lookahead_sz2 >= hs->window_sz2 ||
           hs->input_buffer_sz == 0) {
            VORN_LOG_E(
                TAG,
                "Invalid heatshrink parameters: window %u, lookahead %u, buffer %u",
                hs->window_sz2,
                hs->lookahead_sz2,
                hs->input_buffer_sz
            );
            return NULL;
        }
        instance = static_cast<CompressStreamDecoder*>(malloc(sizeof(CompressStreamDecoder)));
        instance->ops = &compress_heatshrink_ops;
        instance->heatshrink.decoder = heatshrink_decoder_alloc(
            hs->input_buffer_sz, static_cast<uint8_t>(hs->window_sz2), static_cast<uint8_t>(hs->lookahead_sz2)
        );
        vorn_check(instance->heatshrink.decoder);
        instance->decode_buffer_size = hs->input_buffer_sz;
    } else if(type == CompressTypeGzip) {
        instance = static_cast<CompressStreamDecoder*>(malloc(sizeof(CompressStreamDecoder)));
        instance->ops = &compress_gzip_ops;
        if(!compress_gzip_init(instance)) {
            free(instance);
            return NULL;
        }
        instance->decode_buffer_size = COMPRESS_GZIP_BUFFER_SIZE;
    } else {
        vorn_crash("Unimplemented");
    }
    instance->decode_buffer = static_cast<uint8_t*>(malloc(instance->decode_buffer_size));
    instance->decode_buffer_position = 0;
    instance->read_cb = read_cb;
    instance->read_context = read_context;
    return instance;
}

void compress_stream_decoder_free(CompressStreamDecoder* instance) {
    vorn_check(instance);
    instance->ops->free(instance);
    free(instance->decode_buffer);
    free(instance);
}

ssize_t compress_stream_decoder_read(CompressStreamDecoder* instance, uint8_t* data_out, size_t data_out_size) {
    vorn_check(instance && data_out);
    vorn_check(data_out_size <= INT32_MAX);
    return instance->ops->read(instance, data_out, data_out_size);
}

bool compress_stream_decoder_seek(CompressStreamDecoder* instance, size_t position) {
    vorn_check(instance);
    return instance->ops->seek(instance, position);
}

size_t compress_stream_decoder_tell(CompressStreamDecoder* instance) {
    vorn_check(instance);
    return instance->ops->tell(instance);
}

bool compress_stream_decoder_finish(CompressStreamDecoder* instance) {
    vorn_check(instance);
    return instance->ops->finish(instance);
}

bool compress_stream_decoder_reset(CompressStreamDecoder* instance) {
    vorn_check(instance);
    return instance->ops->reset(instance);
}
