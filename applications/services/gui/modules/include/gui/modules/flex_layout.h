/* A widget that fills its parent and lays its children out in one flex
 * track. A child created directly in it is stretched across the track: to
 * 100 % width in a column, 100 % height in a row. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
    FlexLayoutTypeMax = 2,
} FlexLayoutType;

typedef enum {
    FlexLayoutAlignStart = 0,
    FlexLayoutAlignEnd = 1,
    FlexLayoutAlignCenter = 2,
    FlexLayoutAlignSpaceEvenly = 3,
    FlexLayoutAlignSpaceAround = 4,
    FlexLayoutAlignSpaceBetween = 5,
    FlexLayoutAlignMax = 6,
} FlexLayoutAlign;

typedef struct FlexLayout FlexLayout;

extern const lv_obj_class_t flex_layout_lvgl_class;

/* `type` below FlexLayoutTypeMax (checked). */
FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* instance);
Widget* flex_layout_get_base(FlexLayout* instance);

/* The gap between items. */
void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing);
/* `cross` is Start, End or Center; `main` and `track_cross` any value below
 * FlexLayoutAlignMax (checked). */
void flex_layout_set_align(
    FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross, FlexLayoutAlign track_cross
);
/* The child's share of the free main-axis space; nothing happens unless the
 * child's parent is this layout. */
void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow);

#ifdef __cplusplus
}
#endif
