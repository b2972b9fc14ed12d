// A Stream over bytes in memory, for driving stream clients without the
// storage service; seeks from the start can be made to fail.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stream_i.h"

namespace memory_stream {

// stream_base has to stay the first member, because cast() turns a pointer to it into a pointer to
// the whole object.
struct MemoryStream {
    Stream stream_base;
    // Owned by the stream and deleted in mem_free.
    std::string* data;
    // Never above the data's size. Reading and writing subtract it from the size without a check,
    // and a larger value would wrap.
    size_t position;
    // Seeks from the start to a position below this one fail (0: none fail).
    size_t fail_seeks_below;
};

inline MemoryStream* cast(Stream* stream) {
    return reinterpret_cast<MemoryStream*>(stream);
}

inline void mem_free(Stream* stream) {
    delete cast(stream)->data;
    delete cast(stream);
}
inline bool mem_eof(Stream* stream) {
    return cast(stream)->position >= cast(stream)->data->size();
}
inline void mem_clean(Stream* stream) {
    cast(stream)->data->clear();
    cast(stream)->position = 0;
}
// Works in 64 bits so that a negative offset can be tested. With 10 bytes, -3 from the end gives
// 7, the end itself is allowed and 11 fails. A failed seek leaves the position where it was.
inline bool mem_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    MemoryStream* mem = cast(stream);
    int64_t base = offset_type == StreamOffsetFromStart ? 0
                   : offset_type == StreamOffsetFromEnd ? static_cast<int64_t>(mem->data->size())
                                                        : static_cast<int64_t>(mem->position);
    int64_t target = base + offset;
    if(target < 0 || target > static_cast<int64_t>(mem->data->size()) ||
       (offset_type == StreamOffsetFromStart && static_cast<size_t>(target) < mem->fail_seeks_below)) {
        return false;
    }
    mem->position = static_cast<size_t>(target);
    return true;
}
inline size_t mem_tell(Stream* stream) {
    return cast(stream)->position;
}
inline size_t mem_size(Stream* stream) {
    return cast(stream)->data->size();
}
// Overwrites what lies ahead and grows the data for the rest. Writing 5 bytes at position 4 of 6
// replaces 2 and leaves a size of 9.
inline size_t mem_write(Stream* stream, const uint8_t* data, size_t size) {
    MemoryStream* mem = cast(stream);
    mem->data->replace(
        mem->position, std::min(size, mem->data->size() - mem->position), reinterpret_cast<const char*>(data), size
    );
    mem->position += size;
    return size;
}
// Returns fewer bytes than asked for near the end, and 0 at the end.
inline size_t mem_read(Stream* stream, uint8_t* data, size_t size) {
    MemoryStream* mem = cast(stream);
    size_t count = std::min(size, mem->data->size() - mem->position);
    if(count > 0) {
        std::memcpy(data, mem->data->data() + mem->position, count);
    }
    mem->position += count;
    return count;
}
// Reports failure and changes nothing, so clients that edit in place cannot be driven with this
// stream.
inline bool mem_delete_and_insert(Stream*, size_t, StreamWriteCB, const void*) {
    return false;
}

// Filled by position, so the order must match the members of StreamVTable.
inline const StreamVTable kVTable = {
    mem_free, mem_eof, mem_clean, mem_seek, mem_tell, mem_size, mem_write, mem_read, mem_delete_and_insert};

// A new stream over a copy of `content`, freed through stream_free.
inline Stream* alloc(const std::string& content, size_t fail_seeks_below = 0) {
    // The caller gets the address of the first member, which cast() reverses.
    return &(new MemoryStream{{&kVTable}, new std::string(content), 0, fail_seeks_below})->stream_base;
}

} // namespace memory_stream
