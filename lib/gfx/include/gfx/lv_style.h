/* Styles: sets of properties shared by objects (lv_style_t) or local to one
 * object, selected by part and state. One table (LV_STYLE_PROPS) lists
 * every property with its C type, default and whether children inherit it;
 * the setters and getters are made from it. */
#pragma once

#include <gfx/lv_anim.h>
#include <gfx/lv_draw.h>
#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A selector is a part OR-ed with states. */
typedef uint32_t lv_style_selector_t;

typedef uint32_t lv_part_t;
#define LV_PART_MAIN 0x000000u
#define LV_PART_SCROLLBAR 0x010000u
#define LV_PART_INDICATOR 0x020000u
#define LV_PART_MASK 0xFF0000u

typedef uint32_t lv_state_t;
#define LV_STATE_DEFAULT 0x0000u
#define LV_STATE_FOCUSED 0x0002u
#define LV_STATE_MASK 0xFFFFu

/* Alignment inside the parent's content area (x/y are offsets from it). */
typedef enum {
    LV_ALIGN_DEFAULT = 0, /* top left */
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    /* Outside another object (lv_obj_align_to only). */
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
} lv_align_t;

typedef enum {
    LV_LAYOUT_NONE = 0,
    LV_LAYOUT_FLEX = 1,
} lv_layout_t;

typedef enum {
    LV_FLEX_FLOW_ROW = 0,
    LV_FLEX_FLOW_COLUMN = 1,
} lv_flex_flow_t;

typedef enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END = 1,
    LV_FLEX_ALIGN_CENTER = 2,
    LV_FLEX_ALIGN_SPACE_EVENLY = 3,
    LV_FLEX_ALIGN_SPACE_AROUND = 4,
    LV_FLEX_ALIGN_SPACE_BETWEEN = 5,
} lv_flex_align_t;

/* Property flags. */
#define LV_STYLE_PROP_INHERIT 0x1u /* children take the value when they have none */
#define LV_STYLE_PROP_LAYOUT 0x2u  /* a change needs a new layout pass */

/* PROP(NAME, name, C type, default, flags). Defaults: the value when neither
 * the object, its styles nor (for inherited ones) an ancestor sets it;
 * lib/gfx/README.md lists them. width/height default to the class's
 * width_def/height_def, text_font to the display theme's normal font. */
#define LV_STYLE_PROPS(PROP)                                                                                           \
    PROP(WIDTH, width, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                               \
    PROP(HEIGHT, height, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                             \
    PROP(MIN_WIDTH, min_width, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                       \
    PROP(MAX_WIDTH, max_width, int32_t, LV_COORD_MAX, LV_STYLE_PROP_LAYOUT)                                            \
    PROP(MIN_HEIGHT, min_height, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                     \
    PROP(MAX_HEIGHT, max_height, int32_t, LV_COORD_MAX, LV_STYLE_PROP_LAYOUT)                                          \
    PROP(LENGTH, length, int32_t, 0, 0)                                                                                \
    PROP(X, x, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                                       \
    PROP(Y, y, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                                       \
    PROP(ALIGN, align, lv_align_t, LV_ALIGN_DEFAULT, LV_STYLE_PROP_LAYOUT)                                             \
    PROP(TRANSLATE_X, translate_x, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                   \
    PROP(TRANSLATE_Y, translate_y, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                   \
    PROP(PAD_TOP, pad_top, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                           \
    PROP(PAD_BOTTOM, pad_bottom, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                     \
    PROP(PAD_LEFT, pad_left, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                         \
    PROP(PAD_RIGHT, pad_right, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                       \
    PROP(PAD_ROW, pad_row, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                           \
    PROP(PAD_COLUMN, pad_column, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                     \
    PROP(MARGIN_TOP, margin_top, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                     \
    PROP(MARGIN_BOTTOM, margin_bottom, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                               \
    PROP(MARGIN_LEFT, margin_left, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                   \
    PROP(MARGIN_RIGHT, margin_right, int32_t, 0, LV_STYLE_PROP_LAYOUT)                                                 \
    PROP(RADIUS, radius, int32_t, 0, 0)                                                                                \
    PROP(BG_COLOR, bg_color, lv_color_t, lv_color_white(), 0)                                                          \
    PROP(BG_OPA, bg_opa, lv_opa_t, LV_OPA_TRANSP, 0)                                                                   \
    PROP(BG_GRAD, bg_grad, const lv_grad_dsc_t*, NULL, 0)                                                              \
    PROP(OUTLINE_COLOR, outline_color, lv_color_t, lv_color_black(), 0)                                                \
    PROP(OUTLINE_OPA, outline_opa, lv_opa_t, LV_OPA_COVER, 0)                                                          \
    PROP(IMAGE_OPA, image_opa, lv_opa_t, LV_OPA_COVER, 0)                                                              \
    PROP(IMAGE_RECOLOR, image_recolor, lv_color_t, lv_color_black(), 0)                                                \
    PROP(IMAGE_RECOLOR_OPA, image_recolor_opa, lv_opa_t, LV_OPA_TRANSP, 0)                                             \
    PROP(TEXT_COLOR, text_color, lv_color_t, lv_color_black(), LV_STYLE_PROP_INHERIT)                                  \
    PROP(TEXT_OPA, text_opa, lv_opa_t, LV_OPA_COVER, LV_STYLE_PROP_INHERIT)                                            \
    PROP(TEXT_FONT, text_font, const lv_font_t*, NULL, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT)                   \
    PROP(TEXT_LETTER_SPACE, text_letter_space, int32_t, 0, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT)               \
    PROP(TEXT_LINE_SPACE, text_line_space, int32_t, 0, LV_STYLE_PROP_INHERIT | LV_STYLE_PROP_LAYOUT)                   \
    PROP(TEXT_ALIGN, text_align, lv_text_align_t, LV_TEXT_ALIGN_AUTO, 0)                                               \
    PROP(OPA, opa, lv_opa_t, LV_OPA_COVER, 0)                                                                          \
    PROP(BLEND_MODE, blend_mode, lv_blend_mode_t, LV_BLEND_MODE_NORMAL, 0)                                             \
    PROP(ANIM, anim, const lv_anim_t*, NULL, 0)                                                                        \
    PROP(ANIM_DURATION, anim_duration, uint32_t, 0, 0)                                                                 \
    PROP(LAYOUT, layout, lv_layout_t, LV_LAYOUT_NONE, LV_STYLE_PROP_LAYOUT)                                            \
    PROP(FLEX_FLOW, flex_flow, lv_flex_flow_t, LV_FLEX_FLOW_ROW, LV_STYLE_PROP_LAYOUT)                                 \
    PROP(FLEX_MAIN_PLACE, flex_main_place, lv_flex_align_t, LV_FLEX_ALIGN_START, LV_STYLE_PROP_LAYOUT)                 \
    PROP(FLEX_CROSS_PLACE, flex_cross_place, lv_flex_align_t, LV_FLEX_ALIGN_START, LV_STYLE_PROP_LAYOUT)               \
    PROP(FLEX_TRACK_PLACE, flex_track_place, lv_flex_align_t, LV_FLEX_ALIGN_START, LV_STYLE_PROP_LAYOUT)               \
    PROP(FLEX_GROW, flex_grow, uint8_t, 0, LV_STYLE_PROP_LAYOUT)

/* Property ids: LV_STYLE_WIDTH, LV_STYLE_BG_COLOR, ... */
typedef enum {
    LV_STYLE_PROP_INV = 0,
#define LV_STYLE_PROP_ID_(NAME, name, type, def, flags) LV_STYLE_##NAME,
    LV_STYLE_PROPS(LV_STYLE_PROP_ID_)
#undef LV_STYLE_PROP_ID_
        LV_STYLE_PROP_COUNT,
} lv_style_prop_t;

typedef union {
    int32_t num; /* numbers, opacities and enumerations */
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} lv_style_entry_t;

/* A shared style: set properties only (allocated with lv_malloc). It must
 * outlive the objects it is added to. */
typedef struct {
    lv_style_entry_t* entries;
    uint32_t count;
} lv_style_t;

/* Makes an empty style (does not free: use lv_style_reset on a used one). */
void lv_style_init(lv_style_t* style);
/* Frees the properties; the style is empty afterwards. */
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
/* false when the style does not set prop. */
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
/* LV_STYLE_PROP_INHERIT / LV_STYLE_PROP_LAYOUT of a property. */
uint32_t lv_style_prop_get_flags(lv_style_prop_t prop);

/* lv_style_set_width(style, value), lv_style_set_bg_color(style, value), ... */
#define LV_STYLE_SETTER_DECL_(NAME, name, type, def, flags) void lv_style_set_##name(lv_style_t* style, type value);
LV_STYLE_PROPS(LV_STYLE_SETTER_DECL_)
#undef LV_STYLE_SETTER_DECL_

/* Shorthands setting two properties. */
void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t pad);
void lv_style_set_pad_hor(lv_style_t* style, int32_t pad);
void lv_style_set_pad_ver(lv_style_t* style, int32_t pad);
void lv_style_set_margin_hor(lv_style_t* style, int32_t margin);
void lv_style_set_margin_ver(lv_style_t* style, int32_t margin);

#ifdef __cplusplus
}
#endif
