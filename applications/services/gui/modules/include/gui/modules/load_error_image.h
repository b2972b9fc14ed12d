/* The built-in 9 x 9 load-error image: a one-pixel magenta frame with both
 * diagonals on transparent, shown where a still image or an animation
 * cannot be loaded. */
#pragma once

#include <gfx/lv_image_dsc.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_image_dsc_t I_load_error_9x9;

#ifdef __cplusplus
}
#endif
