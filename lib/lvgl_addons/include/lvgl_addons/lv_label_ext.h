/* Label helpers: scrolling speed and a height limit in lines. A null label
 * fails the graphics library's assertion; a zero argument crashes. */
#pragma once

#include <gfx/lv_label.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the label's animation duration so that its text plus three spaces
 * scroll by at `px_per_min` pixels per minute. */
void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min);
/* Limits the label's height to `max_lines` lines of its font. */
void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t max_lines);

#ifdef __cplusplus
}
#endif
