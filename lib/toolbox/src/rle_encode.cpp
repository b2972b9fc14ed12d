#include <toolbox/rle_encode.h>

#include <string.h>

#include <vorn/core/check.h>

#define RLE_LITERAL_FLAG 0x80u
#define RLE_COUNT_MASK 0x7Fu

bool rle_decompress(
    const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len, size_t blk_size, size_t* result_len
) {
    vorn_check(src || src_len == 0);
    vorn_check(dest || dest_len == 0);
    vorn_check(result_len);
    vorn_check(blk_size > 0);

    size_t in = 0;
    size_t out = 0;
    while(in < src_len) {
        const uint8_t opcode = src[in++];
        const size_t count = opcode & RLE_COUNT_MASK;
        /* Compared by division, so no product can wrap. */
        if(count > 0 && blk_size > (dest_len - out) / count) {
            return false;
        }
        const size_t run = count * blk_size;
        if(opcode & RLE_LITERAL_FLAG) {
            if(run > src_len - in) {
                return false;
            }
            if(run > 0) {
                memcpy(dest + out, src + in, run);
            }
            in += run;
        } else {
            if(blk_size > src_len - in) {
                return false;
            }
            for(size_t i = 0; i < count; i++) {
                memcpy(dest + out + i * blk_size, src + in, blk_size);
            }
            in += blk_size;
        }
        out += run;
    }
    *result_len = out;
    return true;
}
