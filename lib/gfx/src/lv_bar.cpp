/* Bars: a track (the main part) with the indicator's share drawn over it. */
#include <gfx/lv_bar.h>
#include <gfx/lv_log.h>

#include "lv_obj_private.h"

namespace {

// A bar's state behind the public lv_obj_t pointer. obj must stay the first member, since the code
// casts between the two types. After construction set() is the one place that writes the numbers,
// and it keeps min <= value <= max, which the drawing relies on.
struct lv_bar_t {
    lv_obj_t obj;
    int32_t value;
    int32_t min;
    int32_t max;
};

lv_bar_t* bar_of(const lv_obj_t* obj) {
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_bar_class), "not a bar");
    return (lv_bar_t*)obj;
}

int32_t clamp(int32_t value, int32_t min, int32_t max) {
    return value < min ? min : value > max ? max : value;
}

void draw_indicator(lv_bar_t* bar, lv_layer_t* layer) {
    lv_obj_t* obj = &bar->obj;
    // An empty range would divide by zero below, and a value at the minimum has nothing to show.
    if(bar->max == bar->min || bar->value == bar->min)
        return;
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    int64_t width = lv_area_get_width(&area);
    // Multiplies in 64 bits before dividing. With a width of 200 and a range of 0..100, value 25
    // fills 50 pixels; with a width of 50, value 1 rounds down to 0 and nothing is drawn.
    int32_t fill = (int32_t)(width * (bar->value - bar->min) / (bar->max - bar->min));
    if(fill <= 0)
        return;
    // The right edge is inclusive: 50 pixels end at x1 + 49.
    area.x2 = area.x1 + fill - 1;
    lv_draw_rect_dsc_t dsc;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    if(dsc.bg_opa != LV_OPA_TRANSP)
        lv_draw_rect(layer, &dsc, &area);
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->value = 0;
    bar->min = 0;
    bar->max = 100;
}

void event(const lv_obj_class_t*, lv_event_t* e) {
    // The base class handles the event first, so the indicator lands on top of the track; any
    // result but OK ends the handling, as the object may be gone.
    if(lv_obj_event_base(&lv_bar_class, e) != LV_RESULT_OK)
        return;
    if(lv_event_get_code(e) == LV_EVENT_DRAW_MAIN)
        draw_indicator((lv_bar_t*)lv_event_get_current_target_obj(e), lv_event_get_layer(e));
}

void set(lv_bar_t* bar, int32_t value, int32_t min, int32_t max) {
    // A reversed range collapses to the single value min, which keeps the clamp below valid.
    if(max < min)
        max = min;
    value = clamp(value, min, max);
    // Unchanged state causes no redraw.
    if(value == bar->value && min == bar->min && max == bar->max)
        return;
    bar->value = value;
    bar->min = min;
    bar->max = max;
    lv_obj_invalidate(&bar->obj);
}

} // namespace

const lv_obj_class_t lv_bar_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = constructor,
    .destructor_cb = NULL,
    .event_cb = event,
    .user_data = NULL,
    .name = "bar",
    .width_def = LV_COORD_TYPE_SPEC | 100, /* lv_pct(100) as a constant */
    .height_def = 10,
    .instance_size = sizeof(lv_bar_t),
};

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value) {
    lv_bar_t* bar = bar_of(obj);
    set(bar, value, bar->min, bar->max);
}

// The value is clamped for good: 80 under a new range 0..50 becomes 50 and stays 50 when the range
// grows again.
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    lv_bar_t* bar = bar_of(obj);
    set(bar, bar->value, min, max);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) {
    return bar_of(obj)->value;
}

int32_t lv_bar_get_min_value(const lv_obj_t* obj) {
    return bar_of(obj)->min;
}

int32_t lv_bar_get_max_value(const lv_obj_t* obj) {
    return bar_of(obj)->max;
}
