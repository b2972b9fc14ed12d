// Feeds arbitrary bytes to the Kermit sender's receive parser, as a
// receiver on the line would send them. The first input byte shapes the run:
// the source size (bits 0-3, in units of 1000 bytes), whether the transfer
// is started (bit 4), whether the link sends short (bit 5) and whether the
// owner resets after a failure and goes on (bit 6). The rest is cut into
// feeds at every 0xFE byte. With bit 7 each feed is framed into a packet with
// a right length and check (its first two bytes the sequence number and the
// type), so that the answers reach the transfer logic. Any crash, hang or
// out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_runtime.h"
#include <updater/helpers/kermit.h>
#include <vorn/core/log.h>

namespace {

struct Source {
    size_t size;
    size_t position;
    bool short_send;
};

int32_t source_read(void* context, uint8_t* buffer, size_t size) {
    Source* source = static_cast<Source*>(context);
    size_t n = source->size - source->position;
    n = n < size ? n : size;
    for(size_t i = 0; i < n; i++) {
        buffer[i] = static_cast<uint8_t>((source->position + i) * 131u);
    }
    source->position += n;
    return static_cast<int32_t>(n);
}

int32_t link_send(void* context, const uint8_t* data, size_t size) {
    (void)data;
    Source* source = static_cast<Source*>(context);
    return static_cast<int32_t>(source->short_send ? size / 2 : size);
}

const KermitIo kIo = {source_read, link_send};

// SOH, length, sequence, type, data (at most 91 bytes), check, CR.
size_t frame(const uint8_t* chunk, size_t length, uint8_t* packet) {
    size_t data = length > 2 ? length - 2 : 0;
    data = data < 91 ? data : 91;
    packet[0] = 0x01;
    packet[1] = static_cast<uint8_t>(data + 3 + 32);
    packet[2] = static_cast<uint8_t>(((length > 0 ? chunk[0] : 0) & 63) + 32);
    packet[3] = length > 1 ? chunk[1] : 'Y';
    if(data > 0) {
        memcpy(packet + 4, chunk + 2, data);
    }
    uint32_t sum = 0;
    for(size_t i = 1; i < 4 + data; i++) {
        sum += packet[i];
    }
    packet[4 + data] = kermit_checksum(sum);
    packet[5 + data] = 0x0D;
    return data + 6;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines cost time and say nothing here.
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0) {
        return 0;
    }
    const uint8_t shape = data[0];
    Source source = {static_cast<size_t>(shape & 0x0F) * 1000u, 0, (shape & 0x20) != 0};
    Kermit* kermit = kermit_alloc(&kIo, &source);
    if(shape & 0x10) {
        kermit_start(kermit, 2);
    }
    size_t start = 1;
    while(start < size) {
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data + start, 0xFE, size - start));
        size_t length = end ? static_cast<size_t>(end - data) - start : size - start;
        uint8_t packet[97];
        const uint8_t* feed = data + start;
        size_t feed_length = length;
        if(shape & 0x80) {
            feed = packet;
            feed_length = frame(data + start, length, packet);
        }
        if(feed_length > 0 && !kermit_feed_serial_data(kermit, feed, feed_length) && (shape & 0x40)) {
            kermit_reset_state(kermit);
            source.position = 0;
            kermit_start(kermit, 2);
        }
        (void)kermit_is_active(kermit);
        start += length + 1;
    }
    kermit_free(kermit);
    return 0;
}
