/* A widget that lays its children out in one flex track: a row or a column
 * with a gap and main/cross placement. Sized to its content by default. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    FlexBoxFlowRow = 0,
    FlexBoxFlowColumn = 1,
    FlexBoxFlowMax = 2,
} FlexBoxFlow;

/* The graphics library's flex start, end and centre. */
typedef enum {
    FlexBoxAlignStart = 0,
    FlexBoxAlignEnd = 1,
    FlexBoxAlignCenter = 2,
    FlexBoxAlignMax = 3,
} FlexBoxAlign;

typedef struct FlexBox FlexBox;

extern const lv_obj_class_t flex_box_lvgl_class;

FlexBox* flex_box_alloc(Widget* parent);
void flex_box_free(FlexBox* instance);
Widget* flex_box_get_base(FlexBox* instance);

/* Turns the flex layout on with that flow (checked below FlexBoxFlowMax). */
void flex_box_set_flow(FlexBox* instance, FlexBoxFlow flow);
/* The box must have a flow already (checked); both below FlexBoxAlignMax. */
void flex_box_set_align(FlexBox* instance, FlexBoxAlign main, FlexBoxAlign cross);
/* The gap between items; the box must have a flow already (checked). */
void flex_box_set_spacing(FlexBox* instance, int32_t spacing);

#ifdef __cplusplus
}
#endif
