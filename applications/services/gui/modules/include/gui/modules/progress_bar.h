/* A widget with one fill child whose width is a percentage of the bar's
 * content width. Fills its parent by default; the theme gives both their
 * look. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProgressBar ProgressBar;

extern const lv_obj_class_t progress_bar_lvgl_class;
/* The fill's class (derived from the plain object, not from the widget). */
extern const lv_obj_class_t progress_bar_fill_lvgl_class;

ProgressBar* progress_bar_alloc(Widget* parent);
void progress_bar_free(ProgressBar* instance);
Widget* progress_bar_get_base(ProgressBar* instance);

/* The fill's width: `value` percent of the bar, not clamped (callers pass 0
 * to 100). */
void progress_bar_set_value(ProgressBar* instance, int32_t value);

#ifdef __cplusplus
}
#endif
