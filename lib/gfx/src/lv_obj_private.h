/* What the object modules (objects, events, styles, position and layout,
 * flex, scrolling, displays) share among themselves. */
#pragma once

#include <gfx/lv_obj.h>

#include <type_traits>

/* Listener lists of objects and displays. */
void lv_event_list_add(lv_event_list_t* list, lv_event_cb_t cb, uint32_t filter, void* user_data);
/* Removes listeners with cb (and user_data when match_user_data); only the
 * first one unless all. Returns how many. */
uint32_t lv_event_list_remove(lv_event_list_t* list, lv_event_cb_t cb, void* user_data, bool match_user_data, bool all);
void lv_event_list_free(lv_event_list_t* list);
/* Sends an event to target: its class callbacks (class_p: the first class
 * to try, NULL for a display) and then the listeners. */
lv_result_t
lv_event_send(void* target, const lv_obj_class_t* class_p, lv_event_list_t* list, lv_event_code_t code, void* param);
/* Every event running on target stops: its senders get LV_RESULT_INVALID. */
void lv_event_mark_deleted(const void* target);

/* The number value of a main-part style property. */
int32_t lv_obj_style_num(const lv_obj_t* obj, lv_style_prop_t prop);
/* After a style property of obj changed (LV_STYLE_PROP_INV: any). */
void lv_obj_refresh_style(lv_obj_t* obj, lv_style_prop_t prop);
/* Frees the local styles and the style list. */
void lv_obj_free_styles(lv_obj_t* obj);

/* obj is being deleted: it stops being an align-to base or user, and a
 * layout pass over it (a screen) stops. */
void lv_obj_pos_forget(const lv_obj_t* obj);
/* Moves obj and its descendants by dx, dy, redrawing old and new areas. */
void lv_obj_move_subtree(lv_obj_t* obj, int32_t dx, int32_t dy);
/* The area minus the main part's padding, as laid out now. */
void lv_obj_content_area(const lv_obj_t* obj, lv_area_t* area);
/* The background of a part as a rectangle to draw (bg_opa 0: nothing to
 * draw, the rest left at the defaults). */
void lv_obj_init_draw_rect_dsc(const lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc);

/* Axis 0 is horizontal, 1 vertical. */
static inline int32_t lv_area_start(const lv_area_t* a, int axis) {
    return axis ? a->y1 : a->x1;
}
static inline int32_t lv_area_end(const lv_area_t* a, int axis) {
    return axis ? a->y2 : a->x2;
}
static inline int32_t lv_area_len(const lv_area_t* a, int axis) {
    return axis ? a->y2 - a->y1 + 1 : a->x2 - a->x1 + 1;
}

/* Per-axis style properties. */
enum {
    LV_AXIS_SIZE,
    LV_AXIS_MIN,
    LV_AXIS_MAX,
    LV_AXIS_POS,
    LV_AXIS_PAD_START,
    LV_AXIS_PAD_END,
    LV_AXIS_MARGIN_START,
    LV_AXIS_MARGIN_END,
    LV_AXIS_GAP, /* between items placed along the axis */
    LV_AXIS_TRANSLATE,
};
int32_t lv_obj_axis_style(const lv_obj_t* obj, int axis, int which);
/* px or a percentage of `of` (of < 0: unknown, the percentage counts as 0). */
int32_t lv_coord_resolve(int32_t value, int32_t of);
/* A size clamped by the object's min/max along axis (parent_content: what
 * percentages are of, or -1). */
int32_t lv_obj_clamp_size(const lv_obj_t* obj, int axis, int32_t size, int32_t parent_content);

/* Sizes and positions of a parent's children during a layout pass. */
typedef struct {
    int32_t pos[2]; /* screen coordinates of the top-left corner */
    int32_t size[2];
} lv_layout_item_t;

/* Flex: places and grows the layout-positioned children of obj (items are
 * indexed like the children) in its content area, already shifted by the
 * scroll offset. false when obj has no flex layout. */
bool lv_flex_place(lv_obj_t* obj, lv_layout_item_t* items, const lv_area_t* content);

/* Displays keep a list of their screens. */
void lv_display_add_screen(lv_display_t* disp, lv_obj_t* screen);
void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* screen);
/* One of the screens being drawn (active screen or a layer). */
bool lv_display_is_screen_shown(const lv_display_t* disp, const lv_obj_t* screen);

/* Conversions between C types and style values. */
template <typename T> lv_style_value_t lv_style_value_from(T v) {
    lv_style_value_t r{};
    if constexpr(std::is_pointer_v<T>)
        r.ptr = v;
    else if constexpr(std::is_same_v<T, lv_color_t>)
        r.color = v;
    else
        r.num = (int32_t)v;
    return r;
}
template <typename T> T lv_style_value_to(lv_style_value_t v) {
    if constexpr(std::is_pointer_v<T>)
        return (T)v.ptr;
    else if constexpr(std::is_same_v<T, lv_color_t>)
        return v.color;
    else
        return (T)v.num;
}
