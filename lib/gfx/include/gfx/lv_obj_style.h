/* Styles on objects. A property of a part is looked up in this order: the
 * object's local styles, its added styles (the latest added first), then
 * for inherited properties (text colour, opacity, font, letter and line
 * spacing) the parent's main part, up to the screen, then the default. A
 * style selected for a state applies only while the object has all its
 * states. */
#pragma once

#include <gfx/lv_style.h>

#ifdef __cplusplus
extern "C" {
#endif

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* Removes the style for that selector (LV_STATE_ANY | LV_PART_ANY: every
 * selector); style NULL: every added style for the selector. Local styles
 * stay. */
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* Removes every style, the local ones too. */
void lv_obj_remove_style_all(lv_obj_t* obj);
#define LV_PART_ANY 0xFF0000u
#define LV_STATE_ANY 0xFFFFu

/* Tells every object using style (NULL: every object) that it changed:
 * LV_EVENT_STYLE_CHANGED, redraw, and a new layout pass if needed. */
void lv_obj_report_style_change(const lv_style_t* style);

void lv_obj_set_local_style_prop(
    lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value, lv_style_selector_t selector
);
/* The value in force for part of obj in its current state. */
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);

/* lv_obj_set_style_width(obj, value, selector), ... (local properties) and
 * lv_obj_get_style_width(obj, part), ... for every property of
 * LV_STYLE_PROPS. */
#define LV_OBJ_STYLE_DECL_(NAME, name, type, def, flags)                                                               \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector);                             \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
LV_STYLE_PROPS(LV_OBJ_STYLE_DECL_)
#undef LV_OBJ_STYLE_DECL_

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t pad, lv_style_selector_t selector);
void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t margin, lv_style_selector_t selector);
void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t margin, lv_style_selector_t selector);
/* Gaps between rows and between columns. */
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t gap, lv_style_selector_t selector);

#ifdef __cplusplus
}
#endif
