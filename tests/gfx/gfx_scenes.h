// What the screens of the updater put on the displays, built directly with
// the graphics library: the install screen of both displays (shared by the
// golden frames and the benchmark) and the small icons used there.
#pragma once

#include <gfx/gfx.h>

// 12 x 12, I1: a chip with pins on all sides (white on transparent).
extern const lv_image_dsc_t gfx_icon_chip_i1;
// 8 x 8, I4: a red round badge with a white exclamation mark; its rim is
// half transparent.
extern const lv_image_dsc_t gfx_icon_error_i4;
// 8 x 8, ARGB8888: a green check mark whose stroke fades out to the left.
extern const lv_image_dsc_t gfx_icon_check_argb;

struct InstallScreen {
    lv_obj_t* front_percent;
    lv_obj_t* front_bar;
    lv_obj_t* back_percent;
    lv_obj_t* back_bar;
    lv_obj_t* back_detail;
};

// The install screen: front (72 x 16, RGB888) the title, the percentage and
// a gradient bar; back (160 x 80, L8) the chip icon, title, percentage, a
// rounded bar and the step's detail line.
void install_screen_build(lv_display_t* front, lv_display_t* back, InstallScreen* screen);
void install_screen_set_progress(InstallScreen* screen, int32_t percent, const char* detail);
