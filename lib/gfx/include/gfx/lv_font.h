/* Bitmap fonts: built-in ones (C++ data made by fontconv) and ones loaded
 * from our binary font file (docs/font-format.md) share one layout. */
#pragma once

#include <gfx/lv_types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A run of consecutive code points whose glyphs are consecutive entries of
 * the glyph table. Ranges are sorted and do not overlap. */
typedef struct {
    uint32_t range_start;
    uint32_t range_length;
    uint32_t glyph_id_start;
} lv_font_range_t;

/* One glyph. The box is box_w x box_h pixels; ofs_x is the box's left edge
 * from the pen position, ofs_y the box's bottom edge above the base line
 * (negative: below it). Bitmap rows start on a byte boundary, pixels are
 * packed most significant bits first at the font's bpp; 0 is transparent,
 * the largest value opaque. */
typedef struct {
    uint32_t bitmap_index; /* offset into the font's bitmap bytes */
    uint16_t adv_w;        /* advance in pixels */
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y;
} lv_font_glyph_t;

typedef struct lv_font_t {
    int32_t line_height; /* pixels from one line's top to the next's */
    int32_t base_line;   /* pixels from the line's bottom up to the base line */
    uint8_t bpp;         /* 1, 2, 4 or 8 */
    uint32_t range_count;
    const lv_font_range_t* ranges;
    uint32_t glyph_count;
    const lv_font_glyph_t* glyphs;
    uint32_t bitmap_size;
    const uint8_t* bitmaps;
    void* user_data;
} lv_font_t;

/* What drawing needs of one glyph. */
typedef struct {
    uint16_t adv_w;
    uint16_t box_w;
    uint16_t box_h;
    int16_t ofs_x;
    int16_t ofs_y;
    uint8_t bpp;
    const uint8_t* bitmap; /* box_h rows of (box_w * bpp + 7) / 8 bytes */
} lv_font_glyph_dsc_t;

/* Looks a code point up; false when the font has no glyph for it. */
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc, uint32_t letter);
/* Advance of a code point, 0 when the font lacks it. */
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter);
int32_t lv_font_get_line_height(const lv_font_t* font);

/* Loads a font file through the file-system registry. NULL (with one log
 * line) when the file is missing, short or malformed: never half a font. */
lv_font_t* lv_binfont_create(const char* path);
void lv_binfont_destroy(lv_font_t* font);

#ifdef __cplusplus
}
#endif
