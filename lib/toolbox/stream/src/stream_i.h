/* For concrete streams: the operation table and the Stream every concrete
 * stream begins with. */
#pragma once

#include <toolbox/stream/stream.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The wrappers in stream.cpp call these entries without testing them for NULL, so a concrete
   stream has to fill in each one. */
typedef struct {
    void (*free)(Stream* stream);
    bool (*eof)(Stream* stream);
    void (*clean)(Stream* stream);
    bool (*seek)(Stream* stream, int32_t offset, StreamOffset offset_type);
    size_t (*tell)(Stream* stream);
    size_t (*size)(Stream* stream);
    size_t (*write)(Stream* stream, const uint8_t* data, size_t size);
    size_t (*read)(Stream* stream, uint8_t* data, size_t size);
    bool (*delete_and_insert)(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);
} StreamVTable;

/* Must stay the first member of a concrete stream, so that a pointer to either can be converted to
   the other. */
struct Stream {
    const StreamVTable* vtable;
};

#ifdef __cplusplus
}
#endif
