/* Made by scripts/gen_images.sh (make images), which ran in assets/images/:
 *   imgconv --format I1 --cpp I_load_error_9x9 -o load_error_image.cpp load_error_9x9.png
 */
// Made by imgconv from load_error_9x9.png: 9 x 9 I1.
#include <gfx/lv_image_dsc.h>

// clang-format off
static const uint8_t I_load_error_9x9_data[] = {
    0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0xff, 0xff, 0xff, 0x80, 0xc1, 0x80, 0xa2, 0x80, 0x94, 0x80,
    0x88, 0x80, 0x94, 0x80, 0xa2, 0x80, 0xc1, 0x80, 0xff, 0x80,
};
// clang-format on

extern const lv_image_dsc_t I_load_error_9x9;
const lv_image_dsc_t I_load_error_9x9 = {
    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 9, 9, 2, 0},
    sizeof(I_load_error_9x9_data),
    I_load_error_9x9_data,
};
