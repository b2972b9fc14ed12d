/*
 * Looks up an object's theme through its display on each call, then runs its callback or reads one
 * of its fonts.
 */
#include <gfx/lv_theme.h>

#include "lv_display_private.h"
#include "lv_obj_private.h"

lv_theme_t* lv_theme_get_from_obj(const lv_obj_t* obj) {
    return obj != NULL && obj->display != NULL ? obj->display->theme : NULL;
}

void lv_theme_apply(lv_obj_t* obj) {
    lv_theme_t* theme = lv_theme_get_from_obj(obj);
    // With no theme or no callback, the object is left untouched.
    if(theme != NULL && theme->apply_cb != NULL)
        theme->apply_cb(theme, obj);
}

const lv_font_t* lv_theme_get_font_small(const lv_obj_t* obj) {
    lv_theme_t* theme = lv_theme_get_from_obj(obj);
    // NULL can mean no theme was found or that its font pointer is NULL.
    return theme != NULL ? theme->font_small : NULL;
}

const lv_font_t* lv_theme_get_font_normal(const lv_obj_t* obj) {
    lv_theme_t* theme = lv_theme_get_from_obj(obj);
    return theme != NULL ? theme->font_normal : NULL;
}

const lv_font_t* lv_theme_get_font_large(const lv_obj_t* obj) {
    lv_theme_t* theme = lv_theme_get_from_obj(obj);
    return theme != NULL ? theme->font_large : NULL;
}
