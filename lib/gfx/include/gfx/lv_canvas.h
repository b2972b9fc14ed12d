/* Canvas: an image whose pixels are a caller's ARGB8888 buffer. After
 * drawing into the buffer, invalidate the canvas (lv_obj_invalidate). */
#pragma once

#include <gfx/lv_image.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
/* buf holds w x h pixels of 4 bytes (B, G, R, A) and must outlive its use;
 * cf must be LV_COLOR_FORMAT_ARGB8888 (anything else is logged and
 * ignored). */
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);

#ifdef __cplusplus
}
#endif
