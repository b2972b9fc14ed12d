// An in-memory source for the decoders' read callbacks that hands out at
// most `piece` bytes per call, so a fuzz input also chooses how the data
// arrives.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t piece;
};

inline ssize_t fuzz_input_read(void* context, uint8_t* buffer, size_t size) {
    FuzzInput* input = static_cast<FuzzInput*>(context);
    size_t count = input->size - input->position;
    count = count < size ? count : size;
    count = count < input->piece ? count : input->piece;
    if(count > 0) { // an empty input has no data pointer
        memcpy(buffer, input->data + input->position, count);
    }
    input->position += count;
    return static_cast<ssize_t>(count);
}
