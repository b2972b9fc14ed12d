/* Still images in memory: a 12-byte header and the pixel data. The same
 * header starts an image file (docs/image-format.md). */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_IMAGE_HEADER_MAGIC 0x19

/* Header flags. */
#define LV_IMAGE_FLAGS_COMPRESSED 0x0008

/* The file layout (docs/image-format.md): the header, the older 4-byte
 * header, the compression sub-header and its methods, the largest side. */
#define LV_IMAGE_HEADER_SIZE 12
#define LV_IMAGE_LEGACY_HEADER_SIZE 4
#define LV_IMAGE_COMPRESSED_HEADER_SIZE 12
#define LV_IMAGE_COMPRESS_RLE 1
#define LV_IMAGE_COMPRESS_LZ4 2
#define LV_IMAGE_MAX_SIDE 2048

typedef struct {
    uint8_t magic; /* LV_IMAGE_HEADER_MAGIC */
    uint8_t cf;    /* lv_color_format_t */
    uint16_t flags;
    uint16_t w;
    uint16_t h;
    uint16_t stride; /* bytes of one pixel row */
    uint16_t reserved;
} lv_image_header_t;

/* For I1 and I4 the data starts with the palette (2 or 16 entries of four
 * bytes B, G, R, A), followed by h rows of stride bytes; index pixels are
 * packed most significant bits first. */
typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
} lv_image_dsc_t;

/* Bytes of one row of w pixels in a format, rounded up to whole bytes. */
uint32_t lv_image_stride(lv_color_format_t cf, uint32_t w);

#ifdef __cplusplus
}
#endif
