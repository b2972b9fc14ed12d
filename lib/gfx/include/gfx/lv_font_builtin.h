/* The built-in fonts: C++ data made by fontconv from assets/fonts/ (see
 * scripts/gen_fonts.sh). Nominal sizes (capital height) 5, 7 and 9 pixels;
 * line heights 9, 11 and 13, base line 2. Each covers printable ASCII
 * without the grave accent, a few Latin-1 letters and signs, and the
 * Cyrillic capitals and small letters with Ё ё and the Ukrainian Є І Ї Ґ
 * (assets/fonts/README.md lists the code points). The 5-pixel one is narrow
 * and proportional, for the front display. */
#pragma once

#include <gfx/lv_font.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_font_t lv_font_nolt_regular_5;
extern const lv_font_t lv_font_nolt_regular_7;
extern const lv_font_t lv_font_nolt_regular_9;

#ifdef __cplusplus
}
#endif
