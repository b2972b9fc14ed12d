/* Software drawing into a layer: a pixel buffer in RGB888 or L8 (the two
 * display formats) with a clip area. Every primitive clips to the layer's
 * clip area and blends with one formula (docs/drawing.md). */
#pragma once

#include <gfx/lv_font.h>
#include <gfx/lv_image_dsc.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_BLEND_MODE_NORMAL = 0,
    LV_BLEND_MODE_ADDITIVE = 1,
} lv_blend_mode_t;

typedef enum {
    LV_GRAD_DIR_NONE = 0,
    LV_GRAD_DIR_VER = 1, /* top to bottom */
    LV_GRAD_DIR_HOR = 2, /* left to right */
} lv_grad_dir_t;

typedef struct {
    lv_color_t color;
    lv_opa_t opa;
    uint8_t frac; /* position 0..255 along the object */
} lv_grad_stop_t;

#define LV_GRADIENT_MAX_STOPS 2

typedef struct {
    lv_grad_stop_t stops[LV_GRADIENT_MAX_STOPS];
    uint8_t stops_count;
    lv_grad_dir_t dir;
} lv_grad_dsc_t;

typedef struct {
    uint8_t* buf;
    lv_color_format_t color_format; /* RGB888 or L8 */
    uint32_t stride;                /* bytes per row */
    lv_area_t buf_area;             /* screen area the buffer covers */
    lv_area_t clip_area;            /* drawing is limited to it (screen coordinates) */
    lv_opa_t opa;                   /* multiplies every draw (a subtree's opacity) */
} lv_layer_t;

typedef struct {
    int32_t radius; /* clamped to min(w, h) / 2 */
    lv_color_t bg_color;
    lv_opa_t bg_opa;
    lv_grad_dsc_t bg_grad; /* dir NONE: solid bg_color */
    lv_blend_mode_t blend_mode;
} lv_draw_rect_dsc_t;

typedef struct {
    lv_opa_t opa;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_blend_mode_t blend_mode;
} lv_draw_image_dsc_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO = 0, /* left */
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

typedef struct {
    const lv_font_t* font;
    lv_color_t color;
    lv_opa_t opa;
    int32_t letter_space;
    int32_t line_space;
    lv_text_align_t align;
    lv_blend_mode_t blend_mode;
} lv_draw_label_dsc_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);

/* A filled rectangle with rounded corners (anti-aliased), solid or a
 * two-stop gradient with per-stop opacity. */
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
/* One glyph whose box's top-left pixel lands on (x, y). */
void lv_draw_glyph(
    lv_layer_t* layer,
    const lv_font_glyph_dsc_t* glyph,
    int32_t x,
    int32_t y,
    lv_color_t color,
    lv_opa_t opa,
    lv_blend_mode_t blend_mode
);
/* A decoded image 1:1 with its top-left pixel at coords->x1/y1 (I1, I4, L8,
 * RGB888, ARGB8888; palette alpha and pixel alpha apply). */
void lv_draw_image(
    lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_image_dsc_t* image, const lv_area_t* coords
);
/* Text laid out in coords (lines broken at "\n" and wrapped to its width). */
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords, const char* text);

#ifdef __cplusplus
}
#endif
