/*
 * Builds a parent-filling flex row or column on the widget base, with the flow fixed at creation
 * and kept only in the object's style. The class event handler reads that flow back to decide
 * which side of a new child to stretch. The setters write spacing, placement and grow straight to
 * the graphics library.
 */
#include <gui/modules/flex_layout.h>

#include <vorn/core/check.h>

#include "widget_i.h"

struct FlexLayout {
    Widget widget;
};

namespace {

/* Indexed by FlexLayoutAlign. */
constexpr lv_flex_align_t kAligns[FlexLayoutAlignMax] = {
    LV_FLEX_ALIGN_START,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
};

bool is_column(const lv_obj_t* obj) {
    return lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN;
}

/* A child created in the layout is stretched across the track. */
void flex_layout_event(const lv_obj_class_t*, lv_event_t* e) {
    if(lv_event_get_code(e) == LV_EVENT_CHILD_CREATED) {
        lv_obj_t* obj = lv_event_get_current_target_obj(e);
        lv_obj_t* child = static_cast<lv_obj_t*>(lv_event_get_param(e));
        // Only a direct child is resized. It happens at creation, so a size the caller sets
        // afterwards replaces it.
        if(child && lv_obj_get_parent(child) == obj) {
            if(is_column(obj))
                lv_obj_set_width(child, WIDGET_PCT(100));
            else
                lv_obj_set_height(child, WIDGET_PCT(100));
        }
    }
    // Names this class rather than the object's own, so handling goes on at the widget class and a
    // derived class would not come back here.
    lv_obj_event_base(&flex_layout_lvgl_class, e);
}

} // namespace

const lv_obj_class_t flex_layout_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = flex_layout_event,
    .user_data = NULL,
    .name = "widget-flex-layout",
    .width_def = WIDGET_PCT(100),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(FlexLayout),
};

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    vorn_check(type < FlexLayoutTypeMax);
    lv_obj_t* obj = widget_create(&flex_layout_lvgl_class, parent);
    // The flow must be set before the first child is created, because is_column takes anything but
    // a column for a row.
    lv_obj_set_flex_flow(obj, type == FlexLayoutTypeColumn ? LV_FLEX_FLOW_COLUMN : LV_FLEX_FLOW_ROW);
    return reinterpret_cast<FlexLayout*>(obj);
}

void flex_layout_free(FlexLayout* instance) {
    widget_free(flex_layout_get_base(instance));
}

Widget* flex_layout_get_base(FlexLayout* instance) {
    vorn_check(instance);
    return &instance->widget;
}

void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing) {
    vorn_check(instance);
    widget_set_flex_gap(&instance->widget.base, spacing);
}

void flex_layout_set_align(
    FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross, FlexLayoutAlign track_cross
) {
    vorn_check(instance);
    vorn_check(main < FlexLayoutAlignMax);
    // The cross placement positions an item within its track, where there is nothing to share
    // space between, so the three spacing values are refused.
    vorn_check(cross == FlexLayoutAlignStart || cross == FlexLayoutAlignEnd || cross == FlexLayoutAlignCenter);
    vorn_check(track_cross < FlexLayoutAlignMax);
    lv_obj_set_flex_align(&instance->widget.base, kAligns[main], kAligns[cross], kAligns[track_cross]);
}

void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow) {
    vorn_check(instance);
    vorn_check(child);
    // Free space is shared in proportion: with 300 pixels left, children growing by 1 and 2 get
    // 100 and 200. A grow of 0 turns it off.
    if(lv_obj_get_parent(&child->base) == &instance->widget.base)
        lv_obj_set_flex_grow(&child->base, grow);
}
