/* Made by scripts/gen_images.sh (make images), which ran in assets/images/:
 *   imgconv --format I1 --cpp I_install_back_12x12 -o I_install_back_12x12.cpp install_back_12x12.png
 */
// Made by imgconv from install_back_12x12.png: 12 x 12 I1.
#include <gfx/lv_image_dsc.h>

// clang-format off
static const uint8_t I_install_back_12x12_data[] = {
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x09, 0x00, 0x09, 0x00, 0x3f, 0xc0, 0x20, 0x40,
    0xef, 0x70, 0x29, 0x40, 0x29, 0x40, 0xef, 0x70, 0x20, 0x40, 0x3f, 0xc0, 0x09, 0x00, 0x09, 0x00,
};
// clang-format on

extern const lv_image_dsc_t I_install_back_12x12;
const lv_image_dsc_t I_install_back_12x12 = {
    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 12, 12, 2, 0},
    sizeof(I_install_back_12x12_data),
    I_install_back_12x12_data,
};
