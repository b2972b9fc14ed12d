/* Basic types of the graphics library: coordinates, areas, colours,
 * opacities, results and colour formats, and the library's allocator. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_RESULT_INVALID = 0, /* the object was deleted, or the call failed */
    LV_RESULT_OK = 1,
} lv_result_t;

/* Opacity: 0 transparent .. 255 opaque. */
typedef uint8_t lv_opa_t;
#define LV_OPA_TRANSP 0
#define LV_OPA_0 0
#define LV_OPA_10 25
#define LV_OPA_20 51
#define LV_OPA_30 76
#define LV_OPA_40 102
#define LV_OPA_50 127
#define LV_OPA_60 153
#define LV_OPA_70 178
#define LV_OPA_80 204
#define LV_OPA_90 229
#define LV_OPA_100 255
#define LV_OPA_COVER 255

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

/* A rectangle; both corners are inside it (x2 >= x1 for a non-empty area). */
typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

/* A colour in the memory order of an RGB888 pixel: blue, green, red. */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

/* Pixel formats of frame buffers, image descriptors and image files. The
 * values are the codes the image file format stores (docs/image-format.md). */
typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0x00,
    LV_COLOR_FORMAT_I1 = 0x01,       /* 1 bit index into a 2-entry palette */
    LV_COLOR_FORMAT_I4 = 0x02,       /* 4 bit index into a 16-entry palette */
    LV_COLOR_FORMAT_L8 = 0x03,       /* 8 bit luminance */
    LV_COLOR_FORMAT_RGB888 = 0x04,   /* bytes B, G, R */
    LV_COLOR_FORMAT_ARGB8888 = 0x05, /* bytes B, G, R, A */
    LV_COLOR_FORMAT_A8 = 0x06,       /* 8 bit alpha only (glyph masks) */
} lv_color_format_t;

/* Bits per pixel of a format (0 for UNKNOWN). */
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
/* Palette entries of an indexed format (0 for the others). */
uint32_t lv_color_format_get_palette_size(lv_color_format_t cf);

lv_color_t lv_color_hex(uint32_t rgb); /* 0xRRGGBB */
lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
lv_color_t lv_color_black(void);
lv_color_t lv_color_white(void);
/* Luminance for L8 displays: (77 R + 150 G + 29 B) / 256, so a grey keeps
 * its value (0xAAAAAA -> 0xAA). */
uint8_t lv_color_luminance(lv_color_t color);

/* Coordinates that are not pixels: percentages of the parent's content area
 * and size-to-content. */
#define LV_COORD_TYPE_SPEC ((int32_t)1 << 29)
#define LV_COORD_MAX (LV_COORD_TYPE_SPEC - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
#define LV_PCT_STORED_MAX 1000
#define LV_SIZE_CONTENT (LV_COORD_TYPE_SPEC | 2001)
static inline int32_t lv_pct(int32_t x) {
    return LV_COORD_TYPE_SPEC | (x < 0 ? LV_PCT_STORED_MAX - x : x);
}
/* The two bits above a coordinate's value: 01 marks the special values, so
 * that negative pixel coordinates (11) are never taken for them. */
#define LV_COORD_TYPE_MASK ((int32_t)3 << 29)
static inline bool lv_coord_is_pct(int32_t c) {
    return (c & LV_COORD_TYPE_MASK) == LV_COORD_TYPE_SPEC && (c & ~LV_COORD_TYPE_SPEC) <= 2 * LV_PCT_STORED_MAX;
}
static inline int32_t lv_coord_get_pct(int32_t c) {
    int32_t v = c & ~LV_COORD_TYPE_SPEC;
    return v > LV_PCT_STORED_MAX ? LV_PCT_STORED_MAX - v : v;
}

/* Area helpers. */
void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t lv_area_get_width(const lv_area_t* area);
int32_t lv_area_get_height(const lv_area_t* area);
/* The overlap of a and b into out; false (out undefined) when they do not meet. */
bool lv_area_intersect(lv_area_t* out, const lv_area_t* a, const lv_area_t* b);
/* The smallest area holding both. */
void lv_area_join(lv_area_t* out, const lv_area_t* a, const lv_area_t* b);
bool lv_area_is_in(const lv_area_t* inner, const lv_area_t* outer);

/* The library's allocator: the system heap. lv_malloc returns zeroed memory. */
void* lv_malloc(size_t size);
void* lv_malloc_zeroed(size_t size);
void* lv_realloc(void* p, size_t size);
void lv_free(void* p);

#ifdef __cplusplus
}
#endif
