/* A widget showing one still image, from a file or an in-memory descriptor.
 * Sized to the image by default. A source that cannot be shown is replaced
 * by the built-in load-error image. */
#pragma once

#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Image Image;

extern const lv_obj_class_t image_lvgl_class;

Image* image_alloc(Widget* parent);
void image_free(Image* instance);
Widget* image_get_base(Image* instance);

/* Shows the image file at `file_path` (the graphics library's file-system
 * path; checked). False, with the load-error image shown, when it cannot be
 * opened or decoded. */
bool image_set_source(Image* instance, const char* file_path);
/* Shows an in-memory image (the built-in icons); `dsc` must outlive the
 * widget's use of it (checked). False, with the load-error image shown,
 * when it cannot be decoded. */
bool image_set_source_dsc(Image* instance, const lv_image_dsc_t* dsc);
/* The image opacity (0 transparent, 255 opaque). */
void image_set_opacity(Image* instance, uint8_t opacity);

#ifdef __cplusplus
}
#endif
