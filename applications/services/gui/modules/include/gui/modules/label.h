/* A widget showing one text in a font taken from the font registry. Sized
 * to its text by default; given a width (or grown by a flex layout) the text
 * wraps at spaces to that width. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    TextAlignLeft = 0,
    TextAlignCenter = 1,
    TextAlignRight = 2,
} TextAlign;

typedef enum {
    /* Lines break at "\n" and wrap at spaces to the label's width (the
     * default). */
    LabelLongContentModeWrap = 0,
    /* Lines break only at "\n"; what passes the edge is cut off. */
    LabelLongContentModeClip = 1,
    LabelLongContentModeMax = 2,
} LabelLongContentMode;

typedef struct Label Label;

extern const lv_obj_class_t label_lvgl_class;

Label* label_alloc(Widget* parent);
/* Deletes the label; the font it holds goes back to the registry. */
void label_free(Label* instance);
Widget* label_get_base(Label* instance);

/* Copies `text` (checked) and shows the copy. */
void label_set_text(Label* instance, const char* text);
/* printf-style; `fmt` is checked. */
void label_set_text_fmt(Label* instance, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/* Red, green and blue are the text colour, alpha its opacity. */
void label_set_text_color(Label* instance, Color color);
/* Gives back the font held, then takes the one at `font_path` from the
 * registry (its fallback font when the file cannot be used). */
void label_set_font(Label* instance, const char* font_path);
void label_set_text_align(Label* instance, TextAlign align);
void label_set_line_spacing(Label* instance, int32_t spacing);
/* `mode` below LabelLongContentModeMax (checked). */
void label_set_long_content_mode(Label* instance, LabelLongContentMode mode);

#ifdef __cplusplus
}
#endif
