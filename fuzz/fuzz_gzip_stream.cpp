// Inflates arbitrary bytes through the gzip stream. The first byte shapes the
// run: bits 0-3 the read size (1 to 32768 bytes), bit 4 a forward seek
// between reads, bit 5 a reset and second pass, bit 6 compressed input handed
// out in small pieces, and bit 7 "deflate the rest with zlib first, then flip
// bytes at the offsets the last four input bytes name", so that runs reach
// deep into valid streams. Every run ends by finishing the stream (the
// trailer's check and what follows the member). Reads must never report more than was asked. Any
// crash, hang or out-of-bounds access is a bug.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "fuzz_input.h"
#include "fuzz_runtime.h"
#include <toolbox/compress.h>
#include <vorn/core/log.h>

namespace {

std::vector<uint8_t> deflate_gzip(const uint8_t* data, size_t size) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, size));
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void pass(CompressStreamDecoder* decoder, uint8_t shape, std::vector<uint8_t>& buffer) {
    const size_t piece = buffer.size();
    for(int reads = 0; reads < 4096; reads++) {
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), piece);
        if(count > static_cast<ssize_t>(piece)) {
            __builtin_trap();
        }
        if(count <= 0) {
            return;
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
    if(size < 1) {
        return 0;
    }
    const uint8_t shape = data[0];
    std::vector<uint8_t> compressed(data + 1, data + size);
    if((shape & 0x80) && size > 5) {
        compressed = deflate_gzip(data + 1, size - 5);
        for(size_t i = size - 4; i < size && !compressed.empty(); i++) {
            compressed[(data[i] * 7919u) % compressed.size()] ^= data[i] | 1u;
        }
    }
    FuzzInput input = {compressed.data(), compressed.size(), 0, (shape & 0x40) ? 3u : SIZE_MAX};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeGzip, nullptr, fuzz_input_read, &input);
    if(!decoder) {
        return 0;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(1u) << (shape & 0x0F));
    pass(decoder, shape, buffer);
    if(shape & 0x20) {
        input.position = 0;
        if(compress_stream_decoder_reset(decoder)) {
            pass(decoder, shape, buffer);
        }
    }
    (void)compress_stream_decoder_finish(decoder);
    compress_stream_decoder_free(decoder);
    return 0;
}
