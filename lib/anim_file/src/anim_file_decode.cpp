/* The frame pipeline: decode, unpack to BGRA, disperse the changed pixels
 * into the persistent frame, cut the output from it. Each step takes the
 * buffer holding its input and gives the one holding its result; the two
 * work buffers alternate. */
#include "anim_file_i.h"

#include <string.h>

#include <toolbox/dsp.h>
#include <toolbox/rle_encode.h>
#include <vorn/core/check.h>

// Turns the bytes read for one frame into changed pixels of the picture. The pixel data is decoded
// and widened to BGRA as a plain stream of changed pixels, and the mask then says where each run
// of them goes. A content mark on the buffers records how far their data has come, and the steps
// check it, so their order is fixed. A step that cannot go on answers NULL, which ends the frame
// with one error. With the intermediate option the output is resampled from a bordered persistent
// frame.
#define ANIM_FILE_BGRA 4u

namespace {

// Meant for the two work buffers only: any other pointer gives buffer_a.
AnimFileBuffer* anim_file_other(AnimFile* anim, const AnimFileBuffer* buffer) {
    return buffer == &anim->img.buffer_a ? &anim->img.buffer_b : &anim->img.buffer_a;
}

void anim_file_put(uint8_t* pixel, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
    pixel[3] = a;
}

/* The run-length block is one pixel of the file's colour format. */
size_t anim_file_rle_block(AnimFileColorFormat format) {
    switch(format) {
    case AnimFileColorFormatBgr888:
        return 3;
    case AnimFileColorFormatGray4:
        // One Gray4 byte holds two pixels, so a run repeats a pair.
        return 1;
    default:
        return 4;
    }
}

/* The op stream of the QOI image format without its header and end marker,
 * into BGRA pixels. */
bool anim_file_qoi_decode(const AnimFileBuffer* src, AnimFileBuffer* dst) {
    enum { OpIndex = 0x00, OpDiff = 0x40, OpLuma = 0x80, OpRun = 0xC0, OpRgb = 0xFE, OpRgba = 0xFF };
    uint8_t index[64][4] = {};
    uint8_t r = 0, g = 0, b = 0, a = 255;
    const uint8_t* in = src->data;
    const size_t in_len = src->filled_bytes;
    const size_t capacity = dst->max_bytes / ANIM_FILE_BGRA;
    size_t pos = 0;
    size_t out = 0;
    while(pos < in_len) {
        const uint8_t op = in[pos++];
        size_t repeat = 1;
        // These two go first: their top bits are those of OpRun, so the run branch would take them
        // otherwise. OpRgb keeps the previous pixel's alpha.
        if(op == OpRgb || op == OpRgba) {
            const size_t need = op == OpRgb ? 3 : 4;
            if(in_len - pos < need) {
                return false;
            }
            r = in[pos];
            g = in[pos + 1];
            b = in[pos + 2];
            if(op == OpRgba) {
                a = in[pos + 3];
            }
            pos += need;
        } else if((op & 0xC0) == OpIndex) {
            const uint8_t* entry = index[op & 0x3F];
            r = entry[0];
            g = entry[1];
            b = entry[2];
            a = entry[3];
        } else if((op & 0xC0) == OpDiff) {
            // Two bits per channel with a bias of 2: op 0x7F adds 1 to each channel and 0x40
            // subtracts 2, wrapping modulo 256.
            r = static_cast<uint8_t>(r + ((op >> 4) & 3) - 2);
            g = static_cast<uint8_t>(g + ((op >> 2) & 3) - 2);
            b = static_cast<uint8_t>(b + (op & 3) - 2);
        } else if((op & 0xC0) == OpLuma) {
            if(pos == in_len) {
                return false;
            }
            // Red and blue change relative to green: 0xA5 followed by 0x97 gives dg = 5, red +6
            // and blue +4.
            const int dg = (op & 0x3F) - 32;
            const uint8_t next = in[pos++];
            r = static_cast<uint8_t>(r + dg + (next >> 4) - 8);
            g = static_cast<uint8_t>(g + dg);
            b = static_cast<uint8_t>(b + dg + (next & 0x0F) - 8);
        } else {
            // Repeats the previous pixel 1 to 62 times, as 0xFE and 0xFF are taken above.
            repeat = (op & 0x3F) + 1u;
        }
        if(repeat > capacity - out) {
            return false;
        }
        // A run refreshes the index too: a stream that opens with one stores opaque black in slot
        // 255 * 11 % 64 = 53.
        uint8_t* entry = index[(r * 3 + g * 5 + b * 7 + a * 11) % 64];
        entry[0] = r;
        entry[1] = g;
        entry[2] = b;
        entry[3] = a;
        for(size_t i = 0; i < repeat; i++, out++) {
            anim_file_put(dst->data + out * ANIM_FILE_BGRA, b, g, r, a);
        }
    }
    dst->filled_bytes = out * ANIM_FILE_BGRA;
    return true;
}

AnimFileBuffer* anim_file_step_decode(AnimFile* anim, AnimFileBuffer* buffer) {
    vorn_check(buffer->content == AnimFileBufferContentFromFile);
    AnimFileBuffer* out = anim_file_other(anim, buffer);
    switch(anim->seq.frame_hdr.joint_encoding & 0x0F) {
    case AnimFilePixelEncodingRaw:
        buffer->content = AnimFileBufferContentDecoded;
        return buffer;
    case AnimFilePixelEncodingRle:
        if(!rle_decompress(
               buffer->data,
               buffer->filled_bytes,
               out->data,
               out->max_bytes,
               anim_file_rle_block(anim->color_format),
               &out->filled_bytes
           )) {
            return NULL;
        }
        out->content = AnimFileBufferContentDecoded;
        return out;
    // Only the QOI-like encoding gets here, as the frame header check has refused other nibbles.
    // Its result is BGRA already, whatever the file's colour format.
    default:
        if(!anim_file_qoi_decode(buffer, out)) {
            return NULL;
        }
        out->content = AnimFileBufferContentFullColor;
        return out;
    }
}

/* Full-colour content passes through; Gray4 and BGR888 pixels become BGRA
 * in the other buffer, when they fit it. */
AnimFileBuffer* anim_file_step_unpack(AnimFile* anim, AnimFileBuffer* buffer) {
    // Raw or run-length data of a BGRA file needs no conversion, only the new mark.
    if(buffer->content == AnimFileBufferContentFullColor || anim->color_format == AnimFileColorFormatBgra8888) {
        buffer->content = AnimFileBufferContentFullColor;
        return buffer;
    }
    vorn_check(buffer->content == AnimFileBufferContentDecoded);
    AnimFileBuffer* out = anim_file_other(anim, buffer);
    const uint8_t* in = buffer->data;
    const size_t in_len = buffer->filled_bytes;
    if(anim->color_format == AnimFileColorFormatGray4) {
        // Each byte becomes two pixels, 8 bytes in all; dividing the capacity keeps the test free
        // of overflow.
        if(in_len > out->max_bytes / (2 * ANIM_FILE_BGRA)) {
            return NULL;
        }
        for(size_t i = 0; i < in_len; i++) {
            // The high nibble is the first pixel of the pair. Levels go from 0 to 240 in steps of
            // 16, so the brightest grey is not 255.
            const uint8_t high = static_cast<uint8_t>((in[i] >> 4) * 16);
            const uint8_t low = static_cast<uint8_t>((in[i] & 0x0F) * 16);
            anim_file_put(out->data + i * 8, high, high, high, 255);
            anim_file_put(out->data + i * 8 + 4, low, low, low, 255);
        }
        out->filled_bytes = in_len * 2 * ANIM_FILE_BGRA;
    } else {
        if(in_len % 3 != 0 || in_len / 3 > out->max_bytes / ANIM_FILE_BGRA) {
            return NULL;
        }
        for(size_t i = 0; i < in_len / 3; i++) {
            anim_file_put(out->data + i * ANIM_FILE_BGRA, in[i * 3], in[i * 3 + 1], in[i * 3 + 2], 255);
        }
        out->filled_bytes = in_len / 3 * ANIM_FILE_BGRA;
    }
    out->content = AnimFileBufferContentFullColor;
    return out;
}

typedef struct {
    const uint8_t* pixels;
    size_t available; /* pixels left in the stream */
    uint8_t* target;
    size_t stride; /* pixels */
    size_t border; /* 1 in the persistent frame */
} AnimFileDispersal;

bool anim_file_disperse_range(const AnimFileMaskRange* range, void* context) {
    AnimFileDispersal* d = static_cast<AnimFileDispersal*>(context);
    // x_end is exclusive. The range must lie inside the frame; what is checked here is that the
    // stream has enough pixels left.
    const size_t count = range->x_end - range->x_start;
    if(count > d->available) {
        return false;
    }
    // With the border a 72-pixel-wide file has a stride of 74, so frame pixel (0, 0) lands at (0 +
    // 1) * 74 + 0 + 1 = 75, byte 300.
    uint8_t* at = d->target + ((range->y + d->border) * d->stride + range->x_start + d->border) * ANIM_FILE_BGRA;
    memcpy(at, d->pixels, count * ANIM_FILE_BGRA);
    d->pixels += count * ANIM_FILE_BGRA;
    d->available -= count;
    return true;
}

/* Copies the stream's pixels to the mask's ranges; every pixel must find
 * its place, but one nibble of a Gray4 byte may be spare. */
AnimFileBuffer* anim_file_step_disperse(AnimFile* anim, AnimFileBuffer* buffer, size_t spare) {
    vorn_check(buffer->content == AnimFileBufferContentFullColor);
    const bool intermediate = anim->options == AnimFileOptionIntermediateInternalBuffer;
    AnimFileBuffer* target = intermediate ? &anim->img.buffer_persistent : &anim->img.buffer_cutout;
    AnimFileDispersal d = {
        buffer->data,
        buffer->filled_bytes / ANIM_FILE_BGRA,
        target->data,
        intermediate ? anim->info.width + 2 : anim->info.width,
        intermediate ? 1u : 0u,
    };
    // Three changed Gray4 pixels take two bytes, which unpack to four pixels, so one left over is
    // accepted. On failure the ranges copied so far stay in the target.
    if(!anim_file_mask_walk(anim, anim_file_disperse_range, &d) || d.available > spare) {
        return NULL;
    }
    target->content = intermediate ? AnimFileBufferContentDispersed : AnimFileBufferContentCut;
    return target;
}

/* The output from the persistent frame through the cut-out kernel. */
AnimFileBuffer* anim_file_step_cut(AnimFile* anim, AnimFileBuffer* buffer) {
    AnimFileImg* img = &anim->img;
    // Without the intermediate option the pixels are already in the output, so the offset has no
    // effect.
    if(buffer == &img->buffer_cutout) {
        vorn_check(buffer->content == AnimFileBufferContentCut);
        return buffer;
    }
    vorn_check(buffer == &img->buffer_persistent && buffer->content == AnimFileBufferContentDispersed);
    const size_t stride = anim->info.width + 2;
    vorn_check(buffer->filled_bytes == stride * (anim->info.height + 2) * ANIM_FILE_BGRA);
    // The source starts one row and one pixel in, past the border, while its stride still spans
    // the border on both sides.
    const DspImageBuffer src = {
        buffer->data + (stride + 1) * ANIM_FILE_BGRA, anim->info.width, stride, anim->info.height, ANIM_FILE_BGRA};
    DspImageBuffer dst = {img->buffer_cutout.data, img->cutout_w, img->cutout_w, img->cutout_h, ANIM_FILE_BGRA};
    dsp_2d_kernel_apply(ANIM_FILE_KERNEL_SIZE, img->cutout_kernel, &src, &dst, img->cutout_x, img->cutout_y);
    img->buffer_cutout.content = AnimFileBufferContentCut;
    return &img->buffer_cutout;
}

} // namespace

bool anim_file_decode(AnimFile* anim) {
    AnimFileBuffer* buffer = &anim->img.buffer_a;
    size_t spare = 0;
    if(anim->seq.frame_hdr.joint_encoding >> 4 == AnimFileMaskEncodingFullyBlack) {
        /* Nothing changes: the pixel data (not read) is not looked at. */
        buffer->filled_bytes = 0;
        // An empty full-colour stream passes the later steps, so the cut still runs and a changed
        // offset shows even when no pixel changes.
        buffer->content = AnimFileBufferContentFullColor;
    } else {
        buffer = anim_file_step_decode(anim, buffer);
        // Decided before unpacking, which replaces the mark: raw and run-length Gray4 data comes
        // in pairs of pixels, QOI-like data in single ones.
        if(buffer && buffer->content == AnimFileBufferContentDecoded &&
           anim->color_format == AnimFileColorFormatGray4) {
            spare = 1;
        }
        buffer = buffer ? anim_file_step_unpack(anim, buffer) : NULL;
    }
    buffer = buffer ? anim_file_step_disperse(anim, buffer, spare) : NULL;
    if(!buffer) {
        anim_file_error("frame content does not match its mask");
        return false;
    }
    anim_file_step_cut(anim, buffer);
    return true;
}
