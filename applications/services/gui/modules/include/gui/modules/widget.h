/* The widget base: the graphics-library class "widget" every GUI widget
 * derives from, with per-class input handling, per-display styling, a
 * scrollbar of its own and the common layout setters. A Widget* is a
 * graphics object pointer. Callers hold the GUI lock; a null widget is a
 * failed check. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <gfx/gfx.h>
#include <gui/gui.h>
#include <gui/input.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Values 0 to 9 are the graphics library's alignment codes of the same
 * order. */
typedef enum {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

/* Passed by value as one 32-bit word: 0xFF888888 is opaque mid grey. */
typedef struct {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
} Color;

typedef enum {
    WidgetBlendModeNormal,
    WidgetBlendModeAdditive,
    WidgetBlendModeSubtractive,
    WidgetBlendModeMultiply,
    WidgetBlendModeDifference,
} WidgetBlendMode;

/* True when consumed. */
typedef bool (*WidgetInputCallback)(Widget* widget, const InputEvent* event);
typedef void (*WidgetStyleCallback)(const lv_obj_class_t* class_p, Widget* widget);
/* True when it has drawn the thumb. */
typedef bool (*WidgetDrawScrollbarThumbCallback)(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t* track);

/* Hung on a class's user_data; any member may be NULL. */
typedef struct {
    WidgetInputCallback input_callback;
    WidgetStyleCallback style_callbacks[GuiDisplayIdMax];
    WidgetDrawScrollbarThumbCallback draw_scrollbar_thumb;
} WidgetClassData;

/* The object and what the base adds; derived classes put it first. */
struct Widget {
    lv_obj_t base;
    bool is_scrollbar_enabled;
};

extern const lv_obj_class_t widget_lvgl_class;

/* True for an object of the widget class or a class derived from it. */
bool widget_is_widget(const lv_obj_t* obj);

/* `parent` (a layer root or another widget) must be given. */
Widget* widget_alloc(Widget* parent);
/* Deletes the object with its children. */
void widget_free(Widget* widget);

/* Graphics-library sizes: pixels, lv_pct(), LV_SIZE_CONTENT. */
void widget_set_width(Widget* widget, int32_t width);
void widget_set_height(Widget* widget, int32_t height);
void widget_set_size(Widget* widget, int32_t width, int32_t height);
void widget_set_size_content(Widget* widget);
void widget_set_max_size(Widget* widget, int32_t width, int32_t height);
void widget_set_pos(Widget* widget, int32_t x, int32_t y);
/* `align` below AlignMax (checked). */
void widget_set_align(Widget* widget, Align align);
/* The parent's flex layout skips the widget; its alignment applies. */
void widget_set_ignore_layout(Widget* widget, bool ignore);
void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_visible(Widget* widget, bool visible);
void widget_set_opacity(Widget* widget, uint8_t opacity);
void widget_set_background_color(Widget* widget, Color color);
/* Normal or additive (checked): the graphics library blends no other way. */
void widget_set_blend_mode(Widget* widget, WidgetBlendMode mode);
void widget_set_scrollbar_enabled(Widget* widget, bool enabled);
void widget_move_to_foreground(Widget* widget);
void widget_move_to_background(Widget* widget);
void widget_set_context(Widget* widget, void* context);

/* Input delivery: the own class's input callback, else every widget
 * child, else the scrollbar's Up/Down scrolling. True when consumed. */
bool widget_input(Widget* widget, const InputEvent* event);
/* Per-display styling: the style callback of the nearest class from the
 * base of `class_p` (or from the widget's own class when NULL) up. */
void widget_style(const lv_obj_class_t* class_p, Widget* widget);

#ifdef __cplusplus
}
#endif
