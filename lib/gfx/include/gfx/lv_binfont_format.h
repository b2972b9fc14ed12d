/* The layout of our binary font file (docs/font-format.md), shared by the
 * loader and the fontconv tool that writes it. All fields little-endian. */
#pragma once

#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_BINFONT_MAGIC 0x544E4647u /* the bytes "GFNT" */
#define LV_BINFONT_VERSION 1
#define LV_BINFONT_HEADER_SIZE 40
#define LV_BINFONT_RANGE_SIZE 12
#define LV_BINFONT_GLYPH_SIZE 16

/* Byte offsets of the header fields. */
enum {
    LV_BINFONT_HDR_MAGIC = 0,          /* u32 */
    LV_BINFONT_HDR_VERSION = 4,        /* u16 */
    LV_BINFONT_HDR_HEADER_SIZE = 6,    /* u16 */
    LV_BINFONT_HDR_LINE_HEIGHT = 8,    /* u16 */
    LV_BINFONT_HDR_BASE_LINE = 10,     /* u16 */
    LV_BINFONT_HDR_BPP = 12,           /* u8, then 3 reserved zero bytes */
    LV_BINFONT_HDR_RANGE_COUNT = 16,   /* u32 */
    LV_BINFONT_HDR_RANGE_OFFSET = 20,  /* u32 */
    LV_BINFONT_HDR_GLYPH_COUNT = 24,   /* u32 */
    LV_BINFONT_HDR_GLYPH_OFFSET = 28,  /* u32 */
    LV_BINFONT_HDR_BITMAP_SIZE = 32,   /* u32 */
    LV_BINFONT_HDR_BITMAP_OFFSET = 36, /* u32 */
};

/* Limits a valid file keeps (they bound the loader's one allocation). */
#define LV_BINFONT_MAX_LINE_HEIGHT 255
#define LV_BINFONT_MAX_RANGES 1024
#define LV_BINFONT_MAX_GLYPHS 8192
#define LV_BINFONT_MAX_BITMAP_SIZE (1024u * 1024u)
#define LV_BINFONT_MAX_BOX 255    /* box_w, box_h, adv_w */
#define LV_BINFONT_MAX_OFFSET 255 /* |ofs_x|, |ofs_y| */
#define LV_BINFONT_MAX_CODE_POINT 0x10FFFFu

typedef struct {
    uint32_t magic;
    uint16_t version;
    uint16_t header_size;
    uint16_t line_height;
    uint16_t base_line;
    uint8_t bpp;
    uint8_t reserved[3];
    uint32_t range_count;
    uint32_t range_offset;
    uint32_t glyph_count;
    uint32_t glyph_offset;
    uint32_t bitmap_size;
    uint32_t bitmap_offset;
} lv_binfont_header_t;

/* Decodes the header's fields from its LV_BINFONT_HEADER_SIZE bytes
 * (no checks: see lv_binfont_check_header). */
void lv_binfont_decode_header(const uint8_t* bytes, lv_binfont_header_t* header);
/* NULL when the header describes a valid layout, else why it does not. */
const char* lv_binfont_check_header(const lv_binfont_header_t* header);

#ifdef __cplusplus
}
#endif
