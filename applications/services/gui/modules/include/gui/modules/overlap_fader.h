/* A black gradient placed just outside one side of a target widget, opaque
 * where it touches the target and transparent away from it, so content
 * running under that side fades out. Floating: its parent's layout does not
 * place it. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    OverlapFaderSideLeft = 0,
    OverlapFaderSideRight = 1,
    OverlapFaderSideTop = 2,
    OverlapFaderSideBottom = 3,
    OverlapFaderSideMax = 4,
} OverlapFaderSide;

typedef struct OverlapFader OverlapFader;

extern const lv_obj_class_t overlap_fader_lvgl_class;

/* `parent` is checked. Starts with no target. */
OverlapFader* overlap_fader_alloc(Widget* parent);
void overlap_fader_free(OverlapFader* instance);
Widget* overlap_fader_get_base(OverlapFader* instance);

/* Puts the fader beside `target` on `side` (both checked). When an ancestor
 * of the target has a layout, the fader aligns itself once more after that
 * layout's first change. */
void overlap_fader_align_to(OverlapFader* instance, Widget* target, OverlapFaderSide side);
/* Aligns the fader to its target again; a target must have been set
 * (checked). Call it after changing the target's content. */
void overlap_fader_realign(OverlapFader* instance);

#ifdef __cplusplus
}
#endif
