/* Byte streams: an abstract Stream with a table of nine operations, and
 * helpers that work on any stream (line reading, character search, copy).
 * Concrete streams: file_stream.h, buffered_file_stream.h. Every call checks
 * that the stream is given. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

typedef enum {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

/* Writes inserted content into `stream` at its position. */
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

/* The context of stream_write_data_cb: a plain byte range. */
typedef struct {
    const uint8_t* data;
    size_t size;
} StreamWriteData;

/* Releases the stream and everything it owns. */
void stream_free(Stream* stream);
bool stream_eof(Stream* stream);
/* Size 0, position 0. */
void stream_clean(Stream* stream);
/* False when the target was out of range. */
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
/* Replaces `delete_size` bytes at the position by what `write_callback`
 * (may be NULL) writes. */
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);

/* Writes the StreamWriteData `context` at the stream's position; true when
 * all of it was written. */
bool stream_write_data_cb(Stream* stream, const void* context);

bool stream_rewind(Stream* stream);

/* Reads one line into `str` (emptied first), in 32-byte pieces: CR bytes
 * are dropped, the first LF ends the line and is kept, and the stream is left
 * just after it. At the end of the data the last line comes without LF.
 * True when `str` is not empty. */
bool stream_read_line(Stream* stream, VornString* str);

/* As stream_read_line, but at most `max_size` bytes are kept: the rest of a
 * longer line is read up to and including its LF and dropped, and
 * `*too_long` (optional) is set. */
bool stream_read_line_capped(Stream* stream, VornString* str, size_t max_size, bool* too_long);

/* Moves onto the next (forward: the byte at the position is never matched)
 * or previous occurrence of `c`. When there is none, or a seek fails on the
 * way, the position is restored and the result is false. */
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);

/* Copies up to `size` bytes from the source's position to the target's
 * position in pieces of up to 512 bytes; stops at the first piece that does
 * not read or write whole, and returns the bytes copied in whole pieces. */
size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size);

#ifdef __cplusplus
}
#endif
