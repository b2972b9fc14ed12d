/* Scrolling without animation. */
#include "lv_obj_private.h"

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    obj->scrollbar_mode = mode;
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) {
    return obj->scrollbar_mode;
}

/* How far the children (with margins) reach beyond the content area along
 * axis, as if not scrolled: *before <= 0 <= *after. */
static void content_overflow(const lv_obj_t* obj, int axis, int32_t* before, int32_t* after) {
    lv_area_t content;
    lv_obj_content_area(obj, &content);
    int32_t scroll = axis ? obj->scroll.y : obj->scroll.x;
    *before = 0;
    *after = 0;
    // Hidden and floating children don't count towards the scrollable extent.
    for(uint32_t i = 0; i < obj->child_count; i++) {
        const lv_obj_t* child = obj->children[i];
        if(child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))
            continue;
        int32_t start = lv_area_start(&child->coords, axis) - lv_obj_axis_style(child, axis, LV_AXIS_MARGIN_START);
        int32_t end = lv_area_end(&child->coords, axis) + lv_obj_axis_style(child, axis, LV_AXIS_MARGIN_END);
        // Children already sit shifted by minus the scroll offset, so adding it back gives their
        // unscrolled place. With content starting at 10, scroll 30 and a child at -20 without
        // margin, -20 + 30 - 10 = 0, so nothing lies before the view.
        if(start + scroll - lv_area_start(&content, axis) < *before)
            *before = start + scroll - lv_area_start(&content, axis);
        if(end + scroll - lv_area_end(&content, axis) > *after)
            *after = end + scroll - lv_area_end(&content, axis);
    }
}

/* Content left to see before (top/left) or after (bottom/right) the view. */
static int32_t scroll_room(const lv_obj_t* obj, int axis, bool after_view) {
    // Child coordinates are read next, so a pending layout has to run first.
    lv_obj_update_layout(obj);
    int32_t before;
    int32_t after;
    content_overflow(obj, axis, &before, &after);
    int32_t scroll = axis ? obj->scroll.y : obj->scroll.x;
    // With after = 80 and scroll = 30, 50 pixels are left below or to the right. The result is
    // negative when the view is already scrolled past that edge.
    return after_view ? after - scroll : scroll - before;
}

int32_t lv_obj_get_scroll_top(const lv_obj_t* obj) {
    return scroll_room(obj, 1, false);
}

int32_t lv_obj_get_scroll_bottom(const lv_obj_t* obj) {
    return scroll_room(obj, 1, true);
}

int32_t lv_obj_get_scroll_left(const lv_obj_t* obj) {
    return scroll_room(obj, 0, false);
}

int32_t lv_obj_get_scroll_right(const lv_obj_t* obj) {
    return scroll_room(obj, 0, true);
}

int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) {
    return obj->scroll.x;
}

int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) {
    return obj->scroll.y;
}

void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    (void)anim_en;
    if(dx == 0 && dy == 0)
        return;
    // A handler may delete obj; on any result but LV_RESULT_OK the offset and the children stay
    // untouched.
    if(lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, NULL) != LV_RESULT_OK)
        return;
    // The offset grows by dx while the children move by -dx. Both must change together, because
    // content_overflow adds the offset back to the child coordinates.
    obj->scroll.x += dx;
    obj->scroll.y += dy;
    for(uint32_t i = 0; i < obj->child_count; i++)
        lv_obj_move_subtree(obj->children[i], -dx, -dy);
    if(lv_obj_send_event(obj, LV_EVENT_SCROLL, NULL) != LV_RESULT_OK)
        return;
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, NULL);
}

static int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    // The limits are relative to the current offset, and negative room pulls an overscrolled view
    // back: at scroll.x = -20 with nothing before the content, the left room is -20, so the lower
    // limit is 20 and dx = 0 becomes 20.
    dx = clamp(dx, -lv_obj_get_scroll_left(obj), lv_obj_get_scroll_right(obj));
    dy = clamp(dy, -lv_obj_get_scroll_top(obj), lv_obj_get_scroll_bottom(obj));
    lv_obj_scroll_by(obj, dx, dy, anim_en);
}

void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en) {
    // Turns an absolute offset into a delta; unlike lv_obj_scroll_by_bounded, it doesn't limit the
    // target to the content.
    lv_obj_scroll_by(obj, x - obj->scroll.x, y - obj->scroll.y, anim_en);
}
