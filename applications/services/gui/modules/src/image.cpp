/*
 * Wraps an LVGL image object in a widget and falls back to a built-in picture when a source can't
 * be used. The widget's constructor makes the inner image as a child, so deleting the widget takes
 * the image with it. Both setters, for a path and for a descriptor, go through set_source, whose
 * result tells the caller whether its own source or the fallback is now on screen.
 */
#include <gui/modules/image.h>

#include <gui/modules/load_error_image.h>
#include <vorn/core/check.h>

#include "widget_i.h"

struct Image {
    Widget widget;
    lv_obj_t* image;
};

namespace {

void image_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    reinterpret_cast<Image*>(obj)->image = lv_image_create(obj);
}

/* Shows `src` (a path or a descriptor), or the load-error image when the
 * library does not keep it. */
bool set_source(Image* instance, const void* src) {
    vorn_check(instance);
    vorn_check(src);
    // Clears the old source first. Otherwise a rejected new source could leave the previous image
    // in place, and the check below would take it for success.
    lv_image_set_src(instance->image, NULL);
    lv_image_set_src(instance->image, src);
    if(lv_image_get_src(instance->image))
        return true;
    lv_image_set_src(instance->image, &I_load_error_9x9);
    return false;
}

} // namespace

const lv_obj_class_t image_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = image_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(Image),
};

Image* image_alloc(Widget* parent) {
    return reinterpret_cast<Image*>(widget_create(&image_lvgl_class, parent));
}

void image_free(Image* instance) {
    widget_free(image_get_base(instance));
}

Widget* image_get_base(Image* instance) {
    vorn_check(instance);
    return &instance->widget;
}

bool image_set_source(Image* instance, const char* file_path) {
    return set_source(instance, file_path);
}

bool image_set_source_dsc(Image* instance, const lv_image_dsc_t* dsc) {
    return set_source(instance, dsc);
}

void image_set_opacity(Image* instance, uint8_t opacity) {
    vorn_check(instance);
    lv_obj_set_style_image_opa(instance->image, opacity, LV_PART_MAIN);
}
