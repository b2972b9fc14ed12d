/* The change masks: which pixels of a frame carry new values, as ranges of
 * rows. Pixels are numbered row by row (index = y * width + x). */
#include "anim_file_i.h"

#include <toolbox/bit_queue.h>

#define ANIM_FILE_RUN_BITS 3
#define ANIM_FILE_RUN_ESCAPE 7
#define ANIM_FILE_RUN_LONG_BITS 8

namespace {

/* Emits pixels [first, first + count) as ranges split at row ends, leaving
 * out whatever lies beyond the last row. */
bool anim_file_mask_emit(
    size_t width, size_t height, size_t first, size_t count, AnimFileMaskVisitor visitor, void* context
) {
    const size_t total = width * height;
    size_t index = first;
    const size_t end = (count > total - first) ? total : first + count;
    while(index < end) {
        const size_t y = index / width;
        const size_t x = index % width;
        const size_t row_left = width - x;
        const size_t take = (end - index < row_left) ? end - index : row_left;
        const AnimFileMaskRange range = {y, x, x + take};
        if(!visitor(&range, context)) {
            return false;
        }
        index += take;
    }
    return true;
}

/* Runs of 3 bits (7: the length is in the next 8 bits), alternating
 * unchanged and changed pixels. */
bool anim_file_mask_walk_rle(const AnimFile* anim, bool changed, AnimFileMaskVisitor visitor, void* context) {
    const size_t width = anim->info.width;
    const size_t height = anim->info.height;
    const size_t total = width * height;
    const size_t bits = anim->seq.frame_hdr.mask_length;
    if(bits == 0) {
        return true;
    }
    BitQ queue;
    bit_queue_init(&queue, anim->mask_buffer, bits);
    size_t index = 0;
    while(!bit_queue_end(&queue) && index < total) {
        size_t run = bit_queue_read(&queue, ANIM_FILE_RUN_BITS);
        if(run == ANIM_FILE_RUN_ESCAPE) {
            run = bit_queue_read(&queue, ANIM_FILE_RUN_LONG_BITS);
        }
        if(changed && !anim_file_mask_emit(width, height, index, run, visitor, context)) {
            return false;
        }
        index += run;
        changed = !changed;
    }
    return true;
}

/* One bit per pixel; neighbouring set bits of a row make one range. */
bool anim_file_mask_walk_bitmap(const AnimFile* anim, AnimFileMaskVisitor visitor, void* context) {
    const size_t width = anim->info.width;
    const size_t total = width * anim->info.height;
    const size_t bits = anim->seq.frame_hdr.mask_length;
    const size_t count = bits < total ? bits : total;
    size_t index = 0;
    while(index < count) {
        if(!(anim->mask_buffer[index / 8] & (0x80u >> (index % 8)))) {
            index++;
            continue;
        }
        const size_t row_end = (index / width + 1) * width;
        const size_t limit = row_end < count ? row_end : count;
        size_t end = index + 1;
        while(end < limit && (anim->mask_buffer[end / 8] & (0x80u >> (end % 8)))) {
            end++;
        }
        const AnimFileMaskRange range = {index / width, index % width, end - (index / width) * width};
        if(!visitor(&range, context)) {
            return false;
        }
        index = end;
    }
    return true;
}

} // namespace

bool anim_file_mask_walk(const AnimFile* anim, AnimFileMaskVisitor visitor, void* context) {
    switch(anim->seq.frame_hdr.joint_encoding >> 4) {
    case AnimFileMaskEncodingFullyBlack:
        return true;
    case AnimFileMaskEncodingFullyWhite:
        return anim_file_mask_emit(
            anim->info.width, anim->info.height, 0, anim->info.width * anim->info.height, visitor, context
        );
    case AnimFileMaskEncodingRleFirstBlack:
        return anim_file_mask_walk_rle(anim, false, visitor, context);
    case AnimFileMaskEncodingRleFirstWhite:
        return anim_file_mask_walk_rle(anim, true, visitor, context);
    default:
        return anim_file_mask_walk_bitmap(anim, visitor, context);
    }
}
