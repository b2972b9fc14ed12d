/* What the widget modules share: creating an object of a module class, the
 * percentage sizes their class tables need as constants, the flex gap. */
#pragma once

#include <gui/modules/widget.h>

/* lv_pct(n) as a constant for class tables. */
#define WIDGET_PCT(n) (LV_COORD_TYPE_SPEC | (n))

/* A new object of `class_p` under `parent` (checked), fully initialised:
 * theme, constructors, then the creation events. */
lv_obj_t* widget_create(const lv_obj_class_t* class_p, Widget* parent);

/* The gap between items along the flex flow: between rows in a column,
 * between columns in a row. */
void widget_set_flex_gap(lv_obj_t* obj, int32_t gap);
