/*
 * Puts a flex track on the widget base purely through the graphics library's style properties, so
 * the box keeps no state of its own. Its class sets no layout: flex_box_set_flow has to come
 * first, and the align and spacing setters go through flex_obj, which checks for it.
 */
#include <gui/modules/flex_box.h>

#include <vorn/core/check.h>

#include "widget_i.h"

struct FlexBox {
    Widget widget;
};

const lv_obj_class_t flex_box_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-flex-box",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(FlexBox),
};

namespace {

// Reads the layout back from the style instead of keeping a flag, so it reflects what is really in
// force.
lv_obj_t* flex_obj(FlexBox* instance) {
    vorn_check(instance);
    lv_obj_t* obj = &instance->widget.base;
    vorn_check(lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX);
    return obj;
}

} // namespace

FlexBox* flex_box_alloc(Widget* parent) {
    return reinterpret_cast<FlexBox*>(widget_create(&flex_box_lvgl_class, parent));
}

void flex_box_free(FlexBox* instance) {
    widget_free(flex_box_get_base(instance));
}

Widget* flex_box_get_base(FlexBox* instance) {
    vorn_check(instance);
    return &instance->widget;
}

void flex_box_set_flow(FlexBox* instance, FlexBoxFlow flow) {
    vorn_check(instance);
    vorn_check(flow < FlexBoxFlowMax);
    lv_obj_set_flex_flow(&instance->widget.base, flow == FlexBoxFlowColumn ? LV_FLEX_FLOW_COLUMN : LV_FLEX_FLOW_ROW);
}

void flex_box_set_align(FlexBox* instance, FlexBoxAlign main, FlexBoxAlign cross) {
    lv_obj_t* obj = flex_obj(instance);
    vorn_check(main < FlexBoxAlignMax);
    vorn_check(cross < FlexBoxAlignMax);
    /* Start, end and centre share the graphics library's values. */
    lv_obj_set_style_flex_main_place(obj, static_cast<lv_flex_align_t>(main), LV_PART_MAIN);
    // Only the items' places are set; where the track itself sits across the box is left
    // unchanged.
    lv_obj_set_style_flex_cross_place(obj, static_cast<lv_flex_align_t>(cross), LV_PART_MAIN);
}

void flex_box_set_spacing(FlexBox* instance, int32_t spacing) {
    widget_set_flex_gap(flex_obj(instance), spacing);
}
