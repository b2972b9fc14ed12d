/* Opening and checking an animation file, its section table, section play
 * and reading frames; the pixels are decoded in anim_file_decode.cpp. */
#include "anim_file_i.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <toolbox/dsp.h>
#include <vorn/core/check.h>

// Opens an animation file, checks its header and section table once, then plays sections by
// stepping a file offset from frame to frame. The output buffer must be set before the first
// frame, and setting it also allocates the work buffers. A section request sets the offset wanted,
// rendering records the offset loaded, and a frame call compares the two to choose between
// reading, advancing, switching, looping and finishing. Flags raised by a request wait in the
// sequence state until a frame call reports them.
static_assert(sizeof(AnimFileHeader) == ANIM_FILE_HEADER_SIZE, "header layout");
static_assert(sizeof(AnimFileSectionEntry) == ANIM_FILE_SECTION_FIXED_SIZE, "section entry layout");
static_assert(sizeof(AnimFileFrameHeader) == ANIM_FILE_FRAME_HEADER_SIZE, "frame header layout");

#define ANIM_FILE_BGRA 4u
/* The largest joint encoding: the bitmap mask with any pixel nibble. */
#define ANIM_FILE_MAX_JOINT_ENCODING ((AnimFileMaskEncodingMAX << 4) - 1)

namespace {

/* A section entry as the walk hands it out. */
typedef struct {
    AnimFileSectionEntry fixed;
    const char* name;
} AnimFileSection;

typedef void (*AnimFileSectionVisitor)(size_t index, const AnimFileSection* section, void* context);

/* Entries of at least 13 bytes each, no more than section_count of them.
 * The table ends with a zero byte, so every name ends inside it. */
bool anim_file_sections_walk(const AnimFile* anim, AnimFileSectionVisitor visitor, void* context) {
    const size_t length = anim->header.sections_chunk_length;
    size_t pos = 0;
    size_t index = 0;
    // `pos` never passes `length`: the closing zero stops strlen inside the table, so the unsigned
    // difference cannot wrap. A tail shorter than 13 bytes is ignored, and fewer entries than
    // section_count are accepted.
    while(length - pos >= ANIM_FILE_SECTION_FIXED_SIZE + 1) {
        if(index >= anim->header.section_count) {
            return false;
        }
        AnimFileSection section;
        memcpy(&section.fixed, anim->sections + pos, sizeof(section.fixed));
        section.name = reinterpret_cast<const char*>(anim->sections + pos + ANIM_FILE_SECTION_FIXED_SIZE);
        visitor(index, &section, context);
        // The entry named "default" takes 12 + 7 + 1 = 20 bytes.
        pos += ANIM_FILE_SECTION_FIXED_SIZE + strlen(section.name) + 1;
        index++;
    }
    return true;
}

typedef struct {
    const char* name;
    bool found;
    AnimFileSectionEntry entry;
} AnimFileLookup;

void anim_file_lookup_visit(size_t, const AnimFileSection* section, void* context) {
    AnimFileLookup* lookup = static_cast<AnimFileLookup*>(context);
    // The first of several entries with the same name wins, since the walk goes on after a match.
    if(!lookup->found && strcmp(section->name, lookup->name) == 0) {
        lookup->found = true;
        lookup->entry = section->fixed;
    }
}

// Points the sequence at the first frame of `range` without reading it, and drops any pending
// request. `flag` joins those already waiting, so none is lost before a frame call reports it.
void anim_file_activate(AnimFile* anim, const AnimFileRange* range, AnimFileFrameFlag flag) {
    anim->start.active = *range;
    anim->start.is_pending = false;
    anim->seq.frame_idx = range->start;
    anim->seq.last_frame_idx = range->end;
    anim->seq.requested_frame_offset = range->start_offset;
    anim->seq.external_flags |= flag;
}

/* A section whose range plays: first before last, within the frames. */
bool anim_file_section_is_sane(const AnimFile* anim, const AnimFileSectionEntry* entry) {
    // `end` is inclusive, so with 10 frames the largest valid one is 9. Only the first frame's
    // offset is checked here; each frame header is checked as it is read.
    return entry->start <= entry->end && entry->end < anim->header.frame_count &&
           entry->frame_offs >= ANIM_FILE_HEADER_SIZE + anim->header.sections_chunk_length &&
           entry->frame_offs < anim->file_size;
}

bool anim_file_request(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    AnimFileLookup lookup = {name, false, {}};
    if(!anim_file_sections_walk(anim, anim_file_lookup_visit, &lookup)) {
        anim_file_error("more sections than section_count");
        return false;
    }
    if(!lookup.found || !anim_file_section_is_sane(anim, &lookup.entry)) {
        anim_file_error("no such section");
        return false;
    }
    const AnimFileRange range = {lookup.entry.start, lookup.entry.end, lookup.entry.frame_offs, flags};
    // Waiting applies only while the active range has frames left; on its last frame the switch
    // happens at once. A second waiting request replaces the first.
    if((flags & AnimFilePlayFlagFinishCurrent) && anim->seq.frame_idx != anim->start.active.end) {
        anim->start.pending = range;
        anim->start.is_pending = true;
    } else {
        anim_file_activate(anim, &range, AnimFileFrameFlagSwitchToRequested);
    }
    return true;
}

// A short read counts as failure. Size 0 succeeds without touching `buffer`, which matters for
// frames without mask data, as mask_buffer may never have been allocated.
bool anim_file_read_exact(File* file, void* buffer, size_t size) {
    return size == 0 || storage_file_read(file, buffer, size) == size;
}

/* The header checks; the section table is read after them. */
bool anim_file_header_is_valid(const AnimFileHeader* header, uint64_t file_size) {
    // Summed in 64 bits because the two 32-bit lengths could wrap. The match is exact: a 20-byte
    // table and 100 bytes of frames need a file of 34 + 20 + 100 = 154 bytes.
    return memcmp(header->signature, ANIM_FILE_SIGNATURE, ANIM_FILE_SIGNATURE_LENGTH) == 0 &&
           header->color_format < AnimFileColorFormatMAX && header->flags == 0 && header->section_count != 0 &&
           header->frame_count != 0 && header->width != 0 && header->height != 0 &&
           uint64_t{ANIM_FILE_HEADER_SIZE} + header->sections_chunk_length + header->frames_chunk_length == file_size;
}

/* The first entry covers the whole animation under the name "default". */
bool anim_file_first_section_is_valid(const AnimFile* anim) {
    const size_t length = anim->header.sections_chunk_length;
    if(length < ANIM_FILE_SECTION_FIXED_SIZE + 1) {
        return false;
    }
    AnimFileSectionEntry entry;
    memcpy(&entry, anim->sections, sizeof(entry));
    // The comparison relies on the caller having checked the table's closing zero. With 10 frames
    // and a 20-byte table the entry must hold start 0, end 9 and frame_offs 54.
    return strcmp(
               reinterpret_cast<const char*>(anim->sections + ANIM_FILE_SECTION_FIXED_SIZE), ANIM_FILE_DEFAULT_SECTION
           ) == 0 &&
           entry.start == 0 && entry.end == anim->header.frame_count - 1 &&
           entry.frame_offs == ANIM_FILE_HEADER_SIZE + length;
}

/* Reads the header, the section table and its first entry into `anim`. */
bool anim_file_load_meta(AnimFile* anim) {
    anim->file_size = storage_file_size(anim->file);
    AnimFileHeader* header = &anim->header;
    if(!storage_file_seek(anim->file, 0, true) || !anim_file_read_exact(anim->file, header, sizeof(*header)) ||
       !anim_file_header_is_valid(header, anim->file_size)) {
        anim_file_error("bad header");
        return false;
    }
    const size_t length = header->sections_chunk_length;
    if(length == 0 || length > ANIM_FILE_MAX_SECTIONS_LENGTH) {
        anim_file_error("bad section table length");
        return false;
    }
    anim->sections = static_cast<uint8_t*>(malloc(length));
    // The order matters: the closing zero is checked before the first name is compared as a
    // string. On failure the table stays in `anim` for anim_file_free to release.
    if(!storage_file_seek(anim->file, ANIM_FILE_HEADER_SIZE, true) ||
       !anim_file_read_exact(anim->file, anim->sections, length) || anim->sections[length - 1] != 0 ||
       !anim_file_first_section_is_valid(anim)) {
        anim_file_error("bad section table");
        return false;
    }
    anim->color_format = static_cast<AnimFileColorFormat>(header->color_format);
    anim->info = AnimFileInfo{header->width, header->height, header->fps, header->frame_count};
    return true;
}

/* The checks of a frame header against the file's limits and buffers. */
bool anim_file_frame_header_is_valid(const AnimFile* anim, const AnimFileFrameHeader* frame) {
    const unsigned mask = frame->joint_encoding >> 4;
    const unsigned pixels = frame->joint_encoding & 0x0F;
    // The limit is 0x4F. A joint encoding of 0x42, bitmap mask with QOI-like pixels, passes; 0x50
    // is over the limit and 0x43 fails on its pixel nibble.
    if(frame->joint_encoding > ANIM_FILE_MAX_JOINT_ENCODING || pixels >= AnimFilePixelEncodingMAX) {
        return false;
    }
    // Full masks carry no mask data. For the others max_mask_length is what mask_buffer was sized
    // for, so a longer mask would overrun it.
    if(mask == AnimFileMaskEncodingFullyBlack || mask == AnimFileMaskEncodingFullyWhite) {
        if(frame->mask_length != 0) {
            return false;
        }
    } else if(frame->mask_length > anim->header.max_mask_length) {
        return false;
    }
    // Raw frames are exempt from max_pixel_length, but the data of every encoding must fit
    // buffer_a, which receives it.
    if(pixels != AnimFilePixelEncodingRaw && frame->pixel_length > anim->header.max_pixel_length) {
        return false;
    }
    return frame->pixel_length <= anim->img.buffer_a.max_bytes;
}

/* Reads the frame at `offset` (its mask and, unless nothing changes, its
 * pixel data) and decodes it into the output. */
bool anim_file_render(AnimFile* anim, uint64_t offset) {
    // anim_file_set_out_buf must have run: besides the output it provides buffer_a, which the
    // header check and the reads below use.
    vorn_check(anim->img.buffer_cutout.data);
    AnimFileFrameHeader frame;
    if(offset >= anim->file_size || !storage_file_seek(anim->file, static_cast<uint32_t>(offset), true) ||
       !anim_file_read_exact(anim->file, &frame, sizeof(frame)) || !anim_file_frame_header_is_valid(anim, &frame)) {
        anim_file_error("bad frame header");
        return false;
    }
    const size_t mask_bytes = (frame.mask_length + 7u) / 8u;
    const bool fully_black = frame.joint_encoding >> 4 == AnimFileMaskEncodingFullyBlack;
    // A frame without changes may still declare pixel data. It is left unread here, and
    // anim_file_frame steps over it by pixel_length.
    const size_t pixel_bytes = fully_black ? 0 : frame.pixel_length;
    if(!anim_file_read_exact(anim->file, anim->mask_buffer, mask_bytes) ||
       !anim_file_read_exact(anim->file, anim->img.buffer_a.data, pixel_bytes)) {
        anim_file_error("frame cut short");
        return false;
    }
    anim->img.buffer_a.filled_bytes = pixel_bytes;
    anim->img.buffer_a.content = AnimFileBufferContentFromFile;
    // Recorded before decoding, so a frame that was read but fails to decode counts as loaded and
    // the next call moves on. After a failed read loaded_frame_offset keeps its old value, so a
    // newly requested frame is tried again.
    anim->seq.frame_hdr = frame;
    anim->seq.loaded_frame_offset = offset;
    return anim_file_decode(anim);
}

AnimFileFrameInfo anim_file_render_step(AnimFile* anim, size_t index) {
    AnimFileFrameInfo info = {AnimFileFrameFlagNone, index};
    unsigned flags = anim->seq.external_flags;
    // Cleared even when rendering fails, so a switch or loop is reported once. A last frame that
    // fails reports the error without AnimFileFrameFlagLast.
    anim->seq.external_flags = 0;
    if(!anim_file_render(anim, anim->seq.requested_frame_offset)) {
        flags |= AnimFileFrameFlagError;
    } else if(anim->seq.frame_idx == anim->seq.last_frame_idx) {
        flags |= AnimFileFrameFlagLast;
    }
    info.flags = static_cast<AnimFileFrameFlag>(flags);
    return info;
}

AnimFileBuffer anim_file_buffer_alloc(size_t bytes) {
    return AnimFileBuffer{static_cast<uint8_t*>(malloc(bytes)), bytes, 0, AnimFileBufferContentUninitialized};
}

} // namespace

AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options) {
    vorn_check(storage && path);
    vorn_check(options < AnimFileOptionMAX);
    AnimFile* anim = static_cast<AnimFile*>(malloc(sizeof(AnimFile)));
    anim->options = options;
    anim->file = storage_file_alloc(storage);
    if(!storage_file_open(anim->file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        anim_file_error("cannot open the file");
        anim_file_free(anim);
        return NULL;
    }
    if(!anim_file_load_meta(anim) || !anim_file_request(anim, AnimFilePlayFlagNone, ANIM_FILE_DEFAULT_SECTION)) {
        anim_file_free(anim);
        return NULL;
    }
    // With a limit of 0 the frame check admits only empty masks, which need no buffer.
    if(anim->header.max_mask_length > 0) {
        anim->mask_buffer = static_cast<uint8_t*>(malloc((anim->header.max_mask_length + 7u) / 8u));
    }
    return anim;
}

void anim_file_free(AnimFile* anim) {
    vorn_check(anim);
    free(anim->img.buffer_a.data);
    free(anim->img.buffer_b.data);
    free(anim->img.buffer_persistent.data);
    free(anim->mask_buffer);
    storage_file_free(anim->file);
    free(anim->sections);
    free(anim);
}

AnimFileInfo anim_file_info(const AnimFile* anim) {
    vorn_check(anim);
    return anim->info;
}

void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, void* buffer) {
    vorn_check(anim && buffer);
    AnimFileImg* img = &anim->img;
    const bool intermediate = anim->options == AnimFileOptionIntermediateInternalBuffer;
    if(!intermediate) {
        // Without the intermediate buffer, frames are drawn straight into the output with the
        // file's width as stride. The output must then also keep the previous frame, as only
        // changed pixels are written.
        vorn_check(width == anim->info.width && height == anim->info.height);
    }
    /* The cut reads the output from inside the frame. */
    vorn_check(width > 0 && height > 0 && width <= anim->info.width && height <= anim->info.height);
    if(!img->buffer_a.data) {
        // One pixel of border on each side: a 72 by 72 file needs 74 * 74 * 4 = 21904 bytes per
        // buffer.
        const size_t bytes = (anim->info.width + 2) * (anim->info.height + 2) * ANIM_FILE_BGRA;
        img->buffer_a = anim_file_buffer_alloc(bytes);
        img->buffer_b = anim_file_buffer_alloc(bytes);
        if(intermediate) {
            img->buffer_persistent = anim_file_buffer_alloc(bytes);
            img->buffer_persistent.filled_bytes = bytes;
        }
    }
    img->cutout_w = width;
    img->cutout_h = height;
    img->buffer_cutout = AnimFileBuffer{
        static_cast<uint8_t*>(buffer), width * height * ANIM_FILE_BGRA, 0, AnimFileBufferContentUninitialized};
    // An offset chosen earlier survives a change of output; only a kernel not yet usable is set to
    // offset 0.
    if(!dsp_2d_kernel_is_normalized(ANIM_FILE_KERNEL_SIZE, img->cutout_kernel)) {
        anim_file_set_offset(anim, 0.0f, 0.0f);
    }
}

void anim_file_set_offset(AnimFile* anim, float x, float y) {
    vorn_check(anim);
    vorn_check(isfinite(x) && isfinite(y) && fabsf(x) <= 256.0f && fabsf(y) <= 256.0f);
    // Splits the offset into whole pixels and a remainder: 1.25 gives 1 and a kernel shift of
    // -0.25, while -0.25 gives -1 and -0.75. The output changes with the next rendered frame.
    const float floor_x = floorf(x);
    const float floor_y = floorf(y);
    anim->img.cutout_x = static_cast<int>(floor_x);
    anim->img.cutout_y = static_cast<int>(floor_y);
    /* The kernel samples the fractional remainder to the right and below. */
    dsp_2d_kernel_subpixel_translate(ANIM_FILE_KERNEL_SIZE, anim->img.cutout_kernel, floor_x - x, floor_y - y);
}

bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name) {
    vorn_check(anim && name);
    return anim_file_request(anim, flags, name);
}

AnimFileFrameInfo anim_file_frame(AnimFile* anim) {
    vorn_check(anim);
    AnimFileSeq* seq = &anim->seq;
    const size_t index = seq->frame_idx;
    // Equal offsets mean the requested frame has been read, so the sequence has to move. Otherwise
    // a frame is still due, after a request or a failed read.
    if(seq->requested_frame_offset == seq->loaded_frame_offset) {
        if(seq->frame_idx != seq->last_frame_idx) {
            seq->frame_idx++;
            // The next frame follows this one's header, mask and pixels, so the step comes from
            // the frame header loaded last: 20 mask bits and 60 pixel bytes give 5 + 3 + 60 = 68.
            seq->requested_frame_offset +=
                ANIM_FILE_FRAME_HEADER_SIZE + (seq->frame_hdr.mask_length + 7u) / 8u + seq->frame_hdr.pixel_length;
        } else if(anim->start.is_pending) {
            const AnimFileRange pending = anim->start.pending;
            anim_file_activate(anim, &pending, AnimFileFrameFlagSwitchToRequested);
        } else if(anim->start.active.flags & AnimFilePlayFlagLoop) {
            const AnimFileRange active = anim->start.active;
            anim_file_activate(anim, &active, AnimFileFrameFlagLooping);
        } else {
            // Nothing is rendered, so the output keeps its picture. Further calls answer Finished
            // until another section is requested.
            AnimFileFrameInfo info = {
                static_cast<AnimFileFrameFlag>(seq->external_flags | AnimFileFrameFlagFinished), index};
            seq->external_flags = 0;
            return info;
        }
    }
    return anim_file_render_step(anim, index);
}
