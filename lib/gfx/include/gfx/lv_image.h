/* Images: a decoded image drawn 1:1 at the top-left of the object's content
 * area with the image opacity, recolour and blend mode of its main part.
 * The default size is the image's own (LV_SIZE_CONTENT both ways). */
#pragma once

#include <gfx/lv_image_decoder.h>
#include <gfx/lv_obj.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
/* Sets a path or a `const lv_image_dsc_t*` and decodes it once (a path is
 * copied); the decoded image is kept until the source changes. When decoding
 * fails the image has no source (lv_image_get_src returns NULL; the decoder
 * logged why). NULL clears the source. */
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
