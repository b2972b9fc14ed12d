/* The flex layout, in one track (no wrapping): children placed one after
 * the other along the main axis (row: left to right, column: top to
 * bottom) with the gap (pad_column in a row, pad_row in a column) and their
 * margins between them. Free main-axis space goes to children with a grow
 * factor, in proportion, or else is distributed by the main placement. The
 * track (as high as the tallest child in a row, as wide as the widest in a
 * column) is placed in the content area by the track placement, each child
 * inside the track by the cross placement. Hidden, IGNORE_LAYOUT and
 * FLOATING children are skipped (the last two use their own alignment). */
#pragma once

#include <gfx/lv_style.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the flow and turns the flex layout on (local main-part styles). */
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(
    lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place, lv_flex_align_t track_place
);
/* Share of the parent's free main-axis space (0: none). */
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);
void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout);

#ifdef __cplusplus
}
#endif
