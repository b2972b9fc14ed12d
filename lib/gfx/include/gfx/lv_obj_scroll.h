/* Scrolling: an object's content (its children) moves against its area by
 * the scroll offset. The scroll range is the children's extent (with
 * margins; hidden and floating children left out) beyond the content area.
 * Scrolling sends LV_EVENT_SCROLL_BEGIN, LV_EVENT_SCROLL and
 * LV_EVENT_SCROLL_END. There is no scroll animation: LV_ANIM_ON scrolls at
 * once too. */
#pragma once

#include <gfx/lv_anim.h>
#include <gfx/lv_style.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stored for classes that draw a scrollbar; the library draws none. */
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);

/* Moves the view by dx, dy over the content: positive dy shows content
 * further down (the children move up). */
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
/* As lv_obj_scroll_by, but stops at the ends of the content. */
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
/* How far content lies outside the content area above, below, left and
 * right of it (what scrolling that way could still reveal). */
int32_t lv_obj_get_scroll_top(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
