/* Labels: UTF-8 text drawn in the label's font, colour and spacing. The
 * default size is the text's own (LV_SIZE_CONTENT both ways). */
#pragma once

#include <gfx/lv_obj.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    /* The default: lines break at "\n" and wrap at spaces to the label's
     * content width (a label sized to its content does not wrap, except at
     * its maximum width). */
    LV_LABEL_LONG_WRAP = 0,
    /* Lines break only at "\n"; what passes the label's edge is cut off. */
    LV_LABEL_LONG_CLIP = 1,
} lv_label_long_mode_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
/* Shows a copy of text (NULL: the empty text). */
void lv_label_set_text(lv_obj_t* obj, const char* text);
/* Shows text itself, without a copy: it must stay valid while shown. Set it
 * again after changing its contents. */
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
/* The text shown (the label's copy, or the static text). */
const char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif
