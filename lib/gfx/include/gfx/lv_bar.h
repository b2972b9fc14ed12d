/* Bars: the main part is the track, the indicator part the filled share
 * from the left of the track's content area, (value - min) / (max - min) of
 * its width, drawn over it with the indicator's background styles. Default
 * range 0..100, value 0, size 100 % x 10 px. */
#pragma once

#include <gfx/lv_obj.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const lv_obj_class_t lv_bar_class;

lv_obj_t* lv_bar_create(lv_obj_t* parent);
/* The value is clamped into the range. */
void lv_bar_set_value(lv_obj_t* obj, int32_t value);
/* max below min is taken as min; the value is clamped into the new range. */
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
