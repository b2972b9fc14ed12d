/* Pull decoders for compressed data: the caller supplies a callback that
 * yields compressed bytes and reads decompressed bytes as from a file, with
 * forward seeking and rewinding. Formats: heatshrink (LZSS) and gzip. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
    CompressTypeMax = 2,
} CompressType;

/* Base-2 logarithms of the back-reference window and of the longest match,
 * as the data was compressed with, and the size of the input buffers. */
typedef struct {
    uint16_t window_sz2;
    uint16_t lookahead_sz2;
    uint16_t input_buffer_sz;
} CompressConfigHeatshrink;

/* The heatshrink parameters the decoder accepts. */
#define COMPRESS_HEATSHRINK_WINDOW_MIN 4u
#define COMPRESS_HEATSHRINK_WINDOW_MAX 15u
#define COMPRESS_HEATSHRINK_LOOKAHEAD_MIN 3u

/* Places up to `size` compressed bytes in `buffer`: the count, 0 at the end
 * of the input, negative on error. */
typedef ssize_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

/* `config` is a CompressConfigHeatshrink for heatshrink (checked) and
 * ignored for gzip. NULL, with a log line, when heatshrink parameters are
 * out of range (window 4-15, lookahead 3 to window - 1, a non-zero input
 * buffer) or the inflater cannot be set up. */
CompressStreamDecoder*
compress_stream_decoder_alloc(CompressType type, const void* config, CompressIoCallback read_cb, void* read_context);
void compress_stream_decoder_free(CompressStreamDecoder* instance);

/* Decompressed bytes delivered, or -1 on error. Heatshrink delivers exactly
 * `data_out_size` bytes or fails; gzip delivers fewer at the end of the
 * stream (0 after it), and stops at the end of the first gzip member. A
 * gzip member's CRC-32 and length are checked when its trailer is read: a
 * mismatch is an error. */
ssize_t compress_stream_decoder_read(CompressStreamDecoder* instance, uint8_t* data_out, size_t data_out_size);

/* Forward to an absolute decompressed position by decoding; a position
 * behind the current one is a failed check. */
bool compress_stream_decoder_seek(CompressStreamDecoder* instance, size_t position);
size_t compress_stream_decoder_tell(CompressStreamDecoder* instance);

/* Decodes and discards the rest of the stream and checks how it ends: a
 * gzip stream must reach its trailer (so its CRC-32 and length were
 * checked), and no second gzip member may follow, as only the first is
 * read; other bytes after the member are ignored with a warning. Heatshrink
 * data carries no end or check value: always true. False with a log line. */
bool compress_stream_decoder_finish(CompressStreamDecoder* instance);

/* Back to the start of the decompressed data; the caller rewinds its
 * compressed input to the first compressed byte. */
bool compress_stream_decoder_reset(CompressStreamDecoder* instance);

#ifdef __cplusplus
}
#endif
