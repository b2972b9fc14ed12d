/* Writes frames of the displays' pixel formats to PNG files and reads PNG
 * files back into them (host only: tests and the simulator). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PngFrameFormatRgb888 = 0,   /* 3 bytes a pixel in memory order B, G, R; an RGB PNG */
    PngFrameFormatL8 = 1,       /* 1 byte of luminance a pixel; a grey PNG */
    PngFrameFormatBgra8888 = 2, /* 4 bytes a pixel B, G, R, A; an RGBA PNG */
} PngFrameFormat;

/* A frame read from a file: rows of width pixels packed without padding. */
typedef struct {
    PngFrameFormat format;
    uint32_t width;
    uint32_t height;
    uint8_t* pixels; /* owned; released by png_frame_free */
} PngFrame;

/* Bytes of one pixel of a format. */
uint32_t png_frame_format_bpp(PngFrameFormat format);

/* Writes width x height pixels whose rows are stride bytes apart (0: packed).
 * On failure returns false and, when error is given, describes why. */
bool png_frame_write(
    const char* path,
    PngFrameFormat format,
    uint32_t width,
    uint32_t height,
    uint32_t stride,
    const uint8_t* pixels,
    char* error,
    size_t error_size
);

/* Reads a PNG whose colour type matches format (colour for RGB888 and
 * BGRA8888, grey for L8, with or without alpha; for RGB888 and L8 the alpha
 * channel must be opaque): a PNG of the other kind is a failure rather than
 * a converted frame. */
bool png_frame_read(const char* path, PngFrameFormat format, PngFrame* frame, char* error, size_t error_size);
void png_frame_free(PngFrame* frame);

#ifdef __cplusplus
}
#endif
