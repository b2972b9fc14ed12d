// Decodes arbitrary bytes through the heatshrink stream. The first two bytes
// are the window and look-ahead bits as a container header gives them (any
// value: out-of-range ones must fail the allocation), the third shapes the
// run: bits 0-3 the read size (1 to 32768 bytes), bit 4 a forward seek
// between reads, bit 5 a reset and second pass, bit 6 input handed out in
// small pieces, and bit 7 "encode the rest with the library's encoder first
// (when the parameters are valid), then flip bytes at the offsets the last
// four input bytes name"; each run ends by finishing the stream. A read
// delivers all it was asked or fails. Any
// crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_runtime.h"
#include "heatshrink_encode.h"
#include <toolbox/compress.h>
#include <vorn/core/log.h>

namespace {

std::vector<uint8_t> encode(const uint8_t* data, size_t size, uint8_t window, uint8_t lookahead) {
    std::string out;
    heatshrink_encode_append(data, size, window, lookahead, &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

void pass(CompressStreamDecoder* decoder, uint8_t shape, std::vector<uint8_t>& buffer) {
    for(int reads = 0; reads < 4096; reads++) {
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), buffer.size());
        if(count < 0) {
            return;
        }
        if(static_cast<size_t>(count) != buffer.size()) {
            __builtin_trap();
        }
        if((shape & 0x10) && !compress_stream_decoder_seek(decoder, compress_stream_decoder_tell(decoder) + 333)) {
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_runtime_init(VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 3) {
        return 0;
    }
    const uint8_t window = data[0], lookahead = data[1], shape = data[2];
    std::vector<uint8_t> compressed(data + 3, data + size);
    if((shape & 0x80) && size > 7) {
        compressed = encode(data + 3, size - 7, window, lookahead);
        for(size_t i = size - 4; i < size && !compressed.empty(); i++) {
            compressed[(data[i] * 7919u) % compressed.size()] ^= data[i] | 1u;
        }
    }
    FuzzInput input = {compressed.data(), compressed.size(), 0, (shape & 0x40) ? 3u : SIZE_MAX};
    CompressConfigHeatshrink config = {window, lookahead, static_cast<uint16_t>(64u << (shape & 0x07))};
    CompressStreamDecoder* decoder =
        compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, fuzz_input_read, &input);
    const bool valid = window >= 4 && window <= 15 && lookahead >= 3 && lookahead < window;
    if((decoder != nullptr) != valid) {
        __builtin_trap();
    }
    if(!decoder) {
        return 0;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(1u) << (shape & 0x0F));
    pass(decoder, shape, buffer);
    if(shape & 0x20) {
        input.position = 0;
        compress_stream_decoder_reset(decoder);
        pass(decoder, shape, buffer);
    }
    (void)compress_stream_decoder_finish(decoder);
    compress_stream_decoder_free(decoder);
    return 0;
}
