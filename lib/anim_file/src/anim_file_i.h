/* The animation file object and the steps its frame pipeline shares. */
#pragma once

#include <anim_file/anim_file.h>

#include <vorn/core/log.h>

#define ANIM_FILE_TAG "AnimFile"
#define ANIM_FILE_KERNEL_SIZE 3
/* Section tables are a few names; a larger one is refused before it is
 * allocated, so that a hostile length cannot exhaust the heap. */
#define ANIM_FILE_MAX_SECTIONS_LENGTH 4096u

/* One error line per failure; the detail only in builds that ask for it. */
#ifdef ANIM_FILE_DETAILED_ERRORS
#define anim_file_error(detail) VORN_LOG_E(ANIM_FILE_TAG, "%s", detail)
#else
#define anim_file_error(detail) VORN_LOG_E(ANIM_FILE_TAG, "Error! Enable ANIM_FILE_DETAILED_ERRORS for detail")
#endif

typedef enum {
    AnimFileBufferContentUninitialized = 0,
    AnimFileBufferContentFromFile = 1,
    AnimFileBufferContentDecoded = 2,   /* pixels in the file's colour format */
    AnimFileBufferContentFullColor = 3, /* BGRA */
    AnimFileBufferContentDispersed = 4, /* the persistent frame, updated */
    AnimFileBufferContentCut = 5,       /* the output, updated */
} AnimFileBufferContent;

typedef struct {
    uint8_t* data;
    size_t max_bytes;
    size_t filled_bytes;
    AnimFileBufferContent content;
} AnimFileBuffer;

typedef struct {
    AnimFileBuffer buffer_a;
    AnimFileBuffer buffer_b;
    AnimFileBuffer buffer_persistent; /* with the intermediate option only */
    AnimFileBuffer buffer_cutout;     /* the caller's output */
    size_t cutout_w;
    size_t cutout_h;
    int cutout_x;
    int cutout_y;
    float cutout_kernel[ANIM_FILE_KERNEL_SIZE * ANIM_FILE_KERNEL_SIZE];
} AnimFileImg;

typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t start_offset;
    AnimFilePlayFlag flags;
} AnimFileRange;

typedef struct {
    uint64_t requested_frame_offset;
    uint64_t loaded_frame_offset; /* 0: none loaded (no frame starts there) */
    AnimFileFrameHeader frame_hdr;
    uint32_t frame_idx;
    uint32_t last_frame_idx;
    unsigned external_flags; /* AnimFileFrameFlag bits for the next result */
} AnimFileSeq;

typedef struct {
    AnimFileRange active;
    AnimFileRange pending;
    bool is_pending;
} AnimFileStart;

struct AnimFile {
    File* file;
    AnimFileOption options;
    AnimFileHeader header;
    AnimFileInfo info;
    uint8_t* sections;
    AnimFileColorFormat color_format;
    uint64_t file_size;
    AnimFileImg img;
    AnimFileSeq seq;
    AnimFileStart start;
    uint8_t* mask_buffer; /* NULL when max_mask_length is 0 */
};

/* One changed stretch of a row: columns x_start to x_end (exclusive). */
typedef struct {
    size_t y;
    size_t x_start;
    size_t x_end;
} AnimFileMaskRange;

/* Returns false to stop the walk (and fail it). */
typedef bool (*AnimFileMaskVisitor)(const AnimFileMaskRange* range, void* context);

/* Walks the changed ranges of the loaded frame's mask, rows top to bottom,
 * none beyond the frame. False when the visitor stops it. */
bool anim_file_mask_walk(const AnimFile* anim, AnimFileMaskVisitor visitor, void* context);

/* Decodes the frame loaded into buffer_a and the mask buffer into the
 * output. False (logged) on bad content. */
bool anim_file_decode(AnimFile* anim);
