/* Animation files: a header, named sections (frame ranges) and delta
 * frames, each a change mask plus the new values of the changed pixels.
 * An AnimFile plays a section frame by frame into a caller's 32-bit BGRA
 * buffer that keeps the previous frame wherever the mask marks no change.
 * The byte layout is documented in lib/anim_file/README.md. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ANIM_FILE_SIGNATURE "bicycle1"
#define ANIM_FILE_SIGNATURE_LENGTH 8
#define ANIM_FILE_HEADER_SIZE 34
#define ANIM_FILE_FRAME_HEADER_SIZE 5
/* Fixed part of a section entry; the zero-terminated name follows. */
#define ANIM_FILE_SECTION_FIXED_SIZE 12
#define ANIM_FILE_DEFAULT_SECTION "default"

typedef enum {
    AnimFileColorFormatBgr888 = 0,
    AnimFileColorFormatGray4 = 1,
    AnimFileColorFormatBgra8888 = 2,
    AnimFileColorFormatMAX,
} AnimFileColorFormat;

/* Low nibble of a frame's joint encoding. */
typedef enum {
    AnimFilePixelEncodingRaw = 0,
    AnimFilePixelEncodingRle = 1,
    AnimFilePixelEncodingQoiLike = 2,
    AnimFilePixelEncodingMAX,
} AnimFilePixelEncoding;

/* High nibble of a frame's joint encoding. */
typedef enum {
    AnimFileMaskEncodingFullyBlack = 0, /* no pixel changes */
    AnimFileMaskEncodingFullyWhite = 1, /* every pixel changes */
    AnimFileMaskEncodingRleFirstBlack = 2,
    AnimFileMaskEncodingRleFirstWhite = 3,
    AnimFileMaskEncodingBitmap = 4,
    AnimFileMaskEncodingMAX,
} AnimFileMaskEncoding;

/* The 34-byte file header as it is laid out on disk (little-endian). */
typedef struct __attribute__((packed)) {
    char signature[ANIM_FILE_SIGNATURE_LENGTH];
    uint8_t flags; /* must be 0 */
    uint8_t width;
    uint8_t height;
    uint8_t color_format;      /* AnimFileColorFormat */
    uint16_t max_mask_length;  /* bits */
    uint16_t max_pixel_length; /* bytes, of any encoded frame */
    uint8_t fps;
    uint8_t unused;
    uint32_t sections_chunk_length;
    uint32_t frames_chunk_length;
    uint32_t section_count;
    uint32_t frame_count;
} AnimFileHeader;

/* The fixed part of a section entry on disk; the name follows. */
typedef struct __attribute__((packed)) {
    uint32_t start;
    uint32_t end;        /* inclusive */
    uint32_t frame_offs; /* absolute file offset of `start` */
} AnimFileSectionEntry;

/* The 5-byte header of each frame on disk. */
typedef struct __attribute__((packed)) {
    uint8_t joint_encoding; /* pixel encoding | mask encoding << 4 */
    uint16_t mask_length;   /* bits */
    uint16_t pixel_length;  /* bytes */
} AnimFileFrameHeader;

typedef enum {
    AnimFileOptionNone = 0,
    AnimFileOptionIntermediateInternalBuffer = 1,
    AnimFileOptionMAX,
} AnimFileOption;

typedef struct {
    size_t width;
    size_t height;
    size_t fps;
    size_t frames;
} AnimFileInfo;

typedef enum {
    AnimFileFrameFlagNone = 0,
    AnimFileFrameFlagError = 1,
    AnimFileFrameFlagLast = 2,
    AnimFileFrameFlagFinished = 4,
    AnimFileFrameFlagLooping = 8,
    AnimFileFrameFlagSwitchToRequested = 16,
    AnimFileFrameFlagNoChange = 32,
} AnimFileFrameFlag;

typedef struct {
    AnimFileFrameFlag flags;
    size_t index; /* the frame index as it stood before the step */
} AnimFileFrameInfo;

typedef enum {
    AnimFilePlayFlagNone = 0,
    AnimFilePlayFlagFinishCurrent = 1,
    AnimFilePlayFlagLoop = 2,
} AnimFilePlayFlag;

typedef struct AnimFile AnimFile;

/* Opens and checks `path`; NULL (and one error log line) on any file or
 * validation error. `storage` and `path` must be given, `options` below
 * AnimFileOptionMAX (checked). The "default" section is requested. */
AnimFile* anim_file_alloc(Storage* storage, const char* path, AnimFileOption options);
/* Closes the file and frees everything but the caller's output buffer. */
void anim_file_free(AnimFile* anim);

AnimFileInfo anim_file_info(const AnimFile* anim);

/* The output, width * height * 4 bytes of BGRA; must be set before the
 * first frame. A size other than the file's needs
 * AnimFileOptionIntermediateInternalBuffer (checked). */
void anim_file_set_out_buf(AnimFile* anim, size_t width, size_t height, void* buffer);

/* Requests the section `name`: at once, or with
 * AnimFilePlayFlagFinishCurrent after the active range's last frame.
 * False when the name is absent or the section table cannot be walked. */
bool anim_file_set_section(AnimFile* anim, AnimFilePlayFlag flags, const char* name);

/* Renders the next frame into the output buffer. */
AnimFileFrameInfo anim_file_frame(AnimFile* anim);

/* Sub-pixel offset of the output (with the intermediate option). */
void anim_file_set_offset(AnimFile* anim, float x, float y);

#ifdef __cplusplus
}
#endif
