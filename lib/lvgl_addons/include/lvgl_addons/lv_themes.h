/* The two displays' themes: fonts from the font registry and one style
 * table each, applied to every object created on the display. Widget
 * classes are recognised by class name. Created once, never freed. */
#pragma once

#include <gfx/lv_theme.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The front (RGB) display's theme; opens the "font_registry" record. */
lv_theme_t* lv_theme_front_alloc(lv_display_t* display);
/* The back (grey) display's theme; opens the "font_registry" record. */
lv_theme_t* lv_theme_back_alloc(lv_display_t* display);

#ifdef __cplusplus
}
#endif
