/*
 * Passes the basic stream operations on to the concrete stream's table, and builds line reading,
 * character search and copying on top of them. These helpers keep no state between calls: they
 * work from the stream's own position, read ahead in small pieces and then seek to the exact byte
 * where the caller should continue. Line reading and searching therefore depend on a working seek,
 * while copying needs only reads and writes.
 */
#include <toolbox/stream/stream.h>

#include <stdlib.h>

#include "stream_i.h"
#include <vorn/core/check.h>

/* Line reading and character search work in pieces of this size. */
#define STREAM_PIECE_SIZE 32u
#define STREAM_COPY_BUFFER_SIZE 512u

void stream_free(Stream* stream) {
    vorn_check(stream);
    stream->vtable->free(stream);
}

bool stream_eof(Stream* stream) {
    vorn_check(stream);
    return stream->vtable->eof(stream);
}

void stream_clean(Stream* stream) {
    vorn_check(stream);
    stream->vtable->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    vorn_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    vorn_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    vorn_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    vorn_check(stream);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    vorn_check(stream);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx) {
    vorn_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, write_callback, ctx);
}

// The context must point to a StreamWriteData. A short write counts as failure, so true means the
// whole block was taken.
bool stream_write_data_cb(Stream* stream, const void* context) {
    vorn_check(context);
    const StreamWriteData* write_data = static_cast<const StreamWriteData*>(context);
    return stream_write(stream, write_data->data, write_data->size) == write_data->size;
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

// Every '\r' is dropped, and characters beyond max_size are consumed without being stored, so the
// next call starts on the next line even after a cut one. The result tells whether str holds
// anything: an empty line with room for its newline gives "\n" and true, the end of the data gives
// false.
bool stream_read_line_capped(Stream* stream, VornString* str, size_t max_size, bool* too_long) {
    vorn_check(stream && str);
    vorn_string_left(str, 0);
    if(too_long) {
        *too_long = false;
    }
    uint8_t piece[STREAM_PIECE_SIZE];
    while(true) {
        size_t count = stream_read(stream, piece, sizeof(piece));
        for(size_t i = 0; i < count; i++) {
            if(piece[i] == '\r') {
                continue;
            }
            if(piece[i] == '\n') {
                // The piece usually reaches past the newline. With 32 bytes read and the newline
                // at index 4, back is 27, and the next read starts at index 5.
                int32_t back = static_cast<int32_t>(count - i - 1u);
                // The seek must stay first in the condition: with a full string the size test
                // alone would skip it, and the bytes after the newline would be lost to the next
                // call.
                if(stream_seek(stream, -back, StreamOffsetFromCurrent) && vorn_string_size(str) < max_size) {
                    vorn_string_push_back(str, '\n');
                }
                return !vorn_string_empty(str);
            }
            if(vorn_string_size(str) < max_size) {
                vorn_string_push_back(str, static_cast<char>(piece[i]));
            } else if(too_long) {
                *too_long = true;
            }
        }
        // A short read is taken as the end of the data, so a last line without a newline is still
        // returned.
        if(count < sizeof(piece)) {
            return !vorn_string_empty(str);
        }
    }
}

bool stream_read_line(Stream* stream, VornString* str) {
    return stream_read_line_capped(stream, str, SIZE_MAX, NULL);
}

// Steps over the current character first, so repeated searches move from match to match instead of
// finding the same one again.
static bool stream_search_forward(Stream* stream, char c) {
    if(!stream_seek(stream, 1, StreamOffsetFromCurrent)) {
        return false;
    }
    uint8_t piece[STREAM_PIECE_SIZE];
    while(true) {
        size_t count = stream_read(stream, piece, sizeof(piece));
        for(size_t i = 0; i < count; i++) {
            if(piece[i] == static_cast<uint8_t>(c)) {
                // Goes back to the match itself, not behind it: a match at index 10 of 32 bytes
                // read seeks by -22.
                return stream_seek(stream, -static_cast<int32_t>(count - i), StreamOffsetFromCurrent);
            }
        }
        if(count < sizeof(piece)) {
            return false;
        }
    }
}

// Looks only at bytes before the current position, in pieces that end where the last one began.
// From position 40 it reads bytes 8 to 39, then 0 to 7.
static bool stream_search_backward(Stream* stream, char c) {
    size_t anchor = stream_tell(stream);
    uint8_t piece[STREAM_PIECE_SIZE];
    while(anchor > 0) {
        size_t length = anchor < sizeof(piece) ? anchor : sizeof(piece);
        anchor -= length;
        if(anchor > INT32_MAX || !stream_seek(stream, static_cast<int32_t>(anchor), StreamOffsetFromStart)) {
            return false;
        }
        size_t count = stream_read(stream, piece, length);
        for(size_t i = count; i-- > 0;) {
            if(piece[i] == static_cast<uint8_t>(c)) {
                return stream_seek(stream, static_cast<int32_t>(anchor + i), StreamOffsetFromStart);
            }
        }
        if(count < sizeof(piece)) {
            return false;
        }
    }
    return false;
}

// A failed search, or a direction that is neither of the two, puts the stream back where it
// started.
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    vorn_check(stream);
    size_t start = stream_tell(stream);
    bool found = false;
    if(direction == StreamDirectionForward) {
        found = stream_search_forward(stream, c);
    } else if(direction == StreamDirectionBackward) {
        found = stream_search_backward(stream, c);
    }
    if(!found && start <= INT32_MAX) {
        stream_seek(stream, static_cast<int32_t>(start), StreamOffsetFromStart);
    }
    return found;
}

size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size) {
    vorn_check(stream_from && stream_to);
    uint8_t* buffer = static_cast<uint8_t*>(malloc(STREAM_COPY_BUFFER_SIZE));
    size_t copied = 0;
    while(copied < size) {
        // A size of 1200 is copied as 512, 512 and 176 bytes. A piece counts only when it was both
        // read and written whole.
        size_t piece = size - copied < STREAM_COPY_BUFFER_SIZE ? size - copied : STREAM_COPY_BUFFER_SIZE;
        if(stream_read(stream_from, buffer, piece) != piece || stream_write(stream_to, buffer, piece) != piece) {
            break;
        }
        copied += piece;
    }
    free(buffer);
    return copied;
}
