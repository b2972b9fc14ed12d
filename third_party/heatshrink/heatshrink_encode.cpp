/*
 * Feeds a whole buffer through a heatshrink encoder and appends each piece of output to the
 * caller's string as it appears.
 */
#include "heatshrink_encode.h"

#include "heatshrink_encoder.h"

bool heatshrink_encode_append(
    const void* data, size_t size, uint8_t window_sz2, uint8_t lookahead_sz2, std::string* out
) {
    heatshrink_encoder* encoder = heatshrink_encoder_alloc(window_sz2, lookahead_sz2);
    if(!encoder) {
        return false;
    }
    uint8_t buffer[4096];
    auto drain = [&] {
        HSE_poll_res poll;
        do {
            size_t produced = 0;
            poll = heatshrink_encoder_poll(encoder, buffer, sizeof(buffer), &produced);
            out->append(reinterpret_cast<const char*>(buffer), produced);
        } while(poll == HSER_POLL_MORE);
    };
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    for(size_t offset = 0; offset < size;) {
        size_t sunk = 0;
        // The encoder may take only part of the input, so the offset moves by what was sunk, and
        // the output is drained before the rest is offered.
        heatshrink_encoder_sink(encoder, bytes + offset, size - offset, &sunk);
        offset += sunk;
        drain();
    }
    while(heatshrink_encoder_finish(encoder) == HSER_FINISH_MORE) {
        drain();
    }
    heatshrink_encoder_free(encoder);
    return true;
}
