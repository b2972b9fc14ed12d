/* The update screens' built-in icons (sources made by scripts/gen_icons.sh
 * from assets/icons/). */
#pragma once

#include <gfx/lv_image_dsc.h>

extern const lv_image_dsc_t I_error_front_8x8;    /* 4-bit indexed: red badge, white "!" */
extern const lv_image_dsc_t I_error_back_11x11;   /* 1-bit: circle outline with "!" */
extern const lv_image_dsc_t I_install_back_12x12; /* 1-bit: a chip with pins on every side */
