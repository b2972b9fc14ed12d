/* Size, position and alignment, and the layout pass that turns them into
 * coordinates. Sizes are pixels, lv_pct (of the parent's content area:
 * its area minus padding) or LV_SIZE_CONTENT (the children's extent with
 * their margins, or the class's own content size from
 * LV_EVENT_GET_SELF_SIZE, whichever is larger, plus the padding), clamped
 * by min/max width and height. A percentage inside a size-to-content parent
 * counts as 0 for the parent's size. Positions are offsets from the aligned
 * place in the parent's content area; translate_x/y shift the object after
 * layout. Setters only mark the layout dirty: the geometry getters (and the
 * refresh) run the pass first. */
#pragma once

#include <gfx/lv_style.h>

#ifdef __cplusplus
extern "C" {
#endif

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
/* Alignment in the parent (LV_ALIGN_DEFAULT .. LV_ALIGN_CENTER); ends an
 * lv_obj_align_to. */
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
/* Alignment and x/y offsets at once. */
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
/* Aligns obj to base (NULL: the parent): inside it with the ten inner
 * codes, or outside it with LV_ALIGN_OUT_*; every later layout pass keeps
 * obj there while base moves, until lv_obj_set_align/lv_obj_align, another
 * lv_obj_align_to or base's deletion (then obj's own align applies). */
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);

/* Position relative to the parent's top-left corner, as if not scrolled. */
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
/* The area minus the main part's padding. */
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);

/* The layout pass over obj's screen if anything changed there: sizes,
 * positions, flex, align-to. Sends LV_EVENT_SIZE_CHANGED to every object
 * whose size changed and LV_EVENT_LAYOUT_CHANGED to a flex parent that
 * moved or resized a child; invalidates old and new areas of objects that
 * moved. */
void lv_obj_update_layout(const lv_obj_t* obj);
/* Requests a layout pass for obj's screen (e.g. a class's own content size
 * changed). */
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
/* Placed by its parent's flex layout (not hidden, ignored or floating). */
bool lv_obj_is_layout_positioned(const lv_obj_t* obj);
/* The parent's layout sets the width (flex row grow) / height (flex column
 * grow), whatever the object's own width/height style says. */
bool lv_obj_is_width_set_by_layout(const lv_obj_t* obj);
bool lv_obj_is_height_set_by_layout(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
