/* The image object, which the canvas extends. */
#pragma once

#include <gfx/lv_image.h>

struct lv_image_t {
    lv_obj_t obj;
    const void* src; /* the descriptor, or the image's own copy of the path */
    lv_image_decoder_dsc_t decoder;
};
