/* Colours, colour formats and image row sizes. */
#include <gfx/lv_image_dsc.h>
#include <gfx/lv_types.h>

uint8_t lv_color_format_get_bpp(lv_color_format_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
        return 1;
    case LV_COLOR_FORMAT_I4:
        return 4;
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_A8:
        return 8;
    case LV_COLOR_FORMAT_RGB888:
        return 24;
    case LV_COLOR_FORMAT_ARGB8888:
        return 32;
    case LV_COLOR_FORMAT_UNKNOWN:
        break;
    }
    return 0;
}

uint32_t lv_color_format_get_palette_size(lv_color_format_t cf) {
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
        return 2;
    case LV_COLOR_FORMAT_I4:
        return 16;
    default:
        return 0;
    }
}

lv_color_t lv_color_hex(uint32_t rgb) {
    return lv_color_make((uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb);
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b) {
    lv_color_t c;
    c.blue = b;
    c.green = g;
    c.red = r;
    return c;
}

lv_color_t lv_color_black(void) {
    return lv_color_make(0, 0, 0);
}

lv_color_t lv_color_white(void) {
    return lv_color_make(0xFF, 0xFF, 0xFF);
}

/* The weights add up to 256, so a grey comes out unchanged; rounded to the
 * nearest value. */
uint8_t lv_color_luminance(lv_color_t color) {
    return (uint8_t)((77u * color.red + 150u * color.green + 29u * color.blue + 128u) >> 8);
}

uint32_t lv_image_stride(lv_color_format_t cf, uint32_t w) {
    return (w * lv_color_format_get_bpp(cf) + 7u) / 8u;
}
