/* Themes: a display's theme styles every object created on it; its apply
 * callback runs after the object is linked into the tree and before its
 * constructor. Theme structs may be embedded as the first member of a
 * larger one holding the theme's styles. */
#pragma once

#include <gfx/lv_display.h>
#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*lv_theme_apply_cb_t)(lv_theme_t* theme, lv_obj_t* obj);

struct lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    lv_display_t* display;
    const lv_font_t* font_small;
    const lv_font_t* font_normal;
    const lv_font_t* font_large;
    void* user_data;
};

/* The theme of obj's display (NULL if none). */
lv_theme_t* lv_theme_get_from_obj(const lv_obj_t* obj);
/* Applies obj's display theme to obj again. */
void lv_theme_apply(lv_obj_t* obj);
/* The fonts of obj's display theme; NULL without a theme. */
const lv_font_t* lv_theme_get_font_small(const lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_normal(const lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_large(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
