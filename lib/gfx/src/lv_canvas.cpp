/* Canvas: an image over a caller's ARGB8888 buffer. */
#include <gfx/lv_canvas.h>
#include <gfx/lv_log.h>

#include "lv_image_private.h"

namespace {

struct lv_canvas_t {
    lv_image_t image;
    lv_image_dsc_t dsc; /* describes the caller's buffer */
};

} // namespace

const lv_obj_class_t lv_canvas_class = {
    .base_class = &lv_image_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .instance_size = sizeof(lv_canvas_t),
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_canvas_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_canvas_class), "not a canvas");
    if(cf != LV_COLOR_FORMAT_ARGB8888 || !buf || w <= 0 || h <= 0 || w > UINT16_MAX / 4 || h > UINT16_MAX) {
        LV_LOG_WARN("canvas: a buffer of %d x %d in format %d is not an ARGB8888 image\n", (int)w, (int)h, (int)cf);
        return;
    }
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    /* Drop the old source first: the descriptor it points at changes. */
    lv_image_set_src(obj, NULL);
    lv_image_dsc_t* dsc = &canvas->dsc;
    dsc->header.magic = LV_IMAGE_HEADER_MAGIC;
    dsc->header.cf = LV_COLOR_FORMAT_ARGB8888;
    dsc->header.flags = 0;
    dsc->header.w = (uint16_t)w;
    dsc->header.h = (uint16_t)h;
    dsc->header.stride = (uint16_t)(w * 4);
    dsc->data_size = (uint32_t)w * (uint32_t)h * 4;
    dsc->data = (const uint8_t*)buf;
    lv_image_set_src(obj, dsc);
}
