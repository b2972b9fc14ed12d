/* QR codes: the object draws a symbol (byte mode, error correction level M,
 * versions 1 to 10, so at most 213 bytes) as a square of `size` pixels at
 * its content area's top left, module edges rounded down to whole pixels;
 * no quiet zone of its own (give it padding or a light parent). Default size
 * 100 px, dark black, light white; sized to its content by default. */
#pragma once

#include <gfx/lv_obj.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_obj_class_t lv_qrcode_class;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
/* Encodes `len` bytes and shows them. Data too long for version 10 (or a
 * failed allocation) gives LV_RESULT_INVALID and a log line; the symbol
 * shown before stays. */
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t len);

#ifdef __cplusplus
}
#endif
