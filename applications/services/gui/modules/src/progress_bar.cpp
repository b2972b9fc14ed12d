/*
 * Shows progress as a child object whose width is a percentage of the widget around it. The
 * constructor makes this fill along with the widget, and setting a value just resizes it, so LVGL
 * works out the pixels again when the widget changes size.
 */
#include <gui/modules/progress_bar.h>

#include <vorn/core/check.h>

#include "widget_i.h"

struct ProgressBar {
    Widget widget;
    lv_obj_t* bar;
};

namespace {

void progress_bar_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_t* fill = lv_obj_class_create_obj(&progress_bar_fill_lvgl_class, obj);
    lv_obj_class_init_obj(fill);
    reinterpret_cast<ProgressBar*>(obj)->bar = fill;
}

} // namespace

const lv_obj_class_t progress_bar_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = progress_bar_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar",
    .width_def = WIDGET_PCT(100),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(ProgressBar),
};

// The default width of 0 percent makes a new bar look empty until a value is set.
const lv_obj_class_t progress_bar_fill_lvgl_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar-fill",
    .width_def = WIDGET_PCT(0),
    .height_def = WIDGET_PCT(100),
    .instance_size = sizeof(lv_obj_t),
};

ProgressBar* progress_bar_alloc(Widget* parent) {
    return reinterpret_cast<ProgressBar*>(widget_create(&progress_bar_lvgl_class, parent));
}

void progress_bar_free(ProgressBar* instance) {
    widget_free(progress_bar_get_base(instance));
}

Widget* progress_bar_get_base(ProgressBar* instance) {
    vorn_check(instance);
    return &instance->widget;
}

// The value is a percentage of the content width: 25 in a bar with 200 pixels of content width
// gives a fill of 50. The full height is set again along with it.
void progress_bar_set_value(ProgressBar* instance, int32_t value) {
    vorn_check(instance);
    lv_obj_set_size(instance->bar, lv_pct(value), WIDGET_PCT(100));
}
