/* The on-disk layout of animation files: constants, encodings and the
 * packed header structs, apart from the reader so that host tools can
 * write files without the storage API. */
#pragma once

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
