/* Made by scripts/gen_images.sh (make images), which ran in assets/images/:
 *   imgconv --format I1 --cpp I_error_back_11x11 -o I_error_back_11x11.cpp error_back_11x11.png
 */
// Made by imgconv from error_back_11x11.png: 11 x 11 I1.
#include <gfx/lv_image_dsc.h>

// clang-format off
static const uint8_t I_error_back_11x11_data[] = {
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x1f, 0x00, 0x60, 0xc0, 0x44, 0x40, 0x84, 0x20,
    0x84, 0x20, 0x84, 0x20, 0x84, 0x20, 0x80, 0x20, 0x44, 0x40, 0x60, 0xc0, 0x1f, 0x00,
};
// clang-format on

extern const lv_image_dsc_t I_error_back_11x11;
const lv_image_dsc_t I_error_back_11x11 = {
    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 11, 11, 2, 0},
    sizeof(I_error_back_11x11_data),
    I_error_back_11x11_data,
};
