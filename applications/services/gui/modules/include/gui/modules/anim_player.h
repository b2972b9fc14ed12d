/* A widget playing an animation file (anim_file) from storage into a
 * canvas, one frame per timer tick at the file's frame rate. Sized to the
 * animation by default; in a smaller widget it shows the top-left part of
 * each frame, never a scaled one. A missing or bad file shows the built-in
 * load-error image. */
#pragma once

#include <stdbool.h>

#include <anim_file/anim_file.h>
#include <gui/modules/widget.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Passed on to anim_file_alloc. */
typedef enum {
    AnimPlayerOptionNone = 0,
    AnimPlayerOptionIntermediateInternalBuffer = 1,
    AnimPlayerOptionMax = 2,
} AnimPlayerOption;

typedef struct AnimPlayer AnimPlayer;

/* Called on the GUI thread after every frame. */
typedef void (*AnimPlayerFrameCallback)(AnimPlayer* player, const AnimFileFrameInfo* frame, void* context);

extern const lv_obj_class_t anim_player_lvgl_class;

/* `parent` is checked. Without a source the player is inert. */
AnimPlayer* anim_player_alloc(Widget* parent);
void anim_player_free(AnimPlayer* instance);
Widget* anim_player_get_base(AnimPlayer* instance);
/* The open animation file, or NULL. */
AnimFile* anim_player_get_file(AnimPlayer* instance);

/* anim_player_set_source_ex with AnimPlayerOptionNone. */
bool anim_player_set_source(AnimPlayer* instance, const char* file_path);
/* Opens `file_path` and plays its "default" section in a loop. The path
 * already held keeps the animation as it runs; NULL closes the file. True
 * when a file is open; a path that does not open shows the load-error
 * image and gives false. `options` below AnimPlayerOptionMax (checked). */
bool anim_player_set_source_ex(AnimPlayer* instance, const char* file_path, AnimPlayerOption options);

/* What anim_file_set_section returns; false without a file. */
bool anim_player_set_section(AnimPlayer* instance, AnimFilePlayFlag flags, const char* name);
/* Resumes playing, the next frame at once; false without a file. A
 * non-looping section pauses the player after its last frame. */
bool anim_player_start(AnimPlayer* instance);
/* False without a file. */
bool anim_player_pause(AnimPlayer* instance);
/* A NULL callback needs a NULL context (checked). */
void anim_player_set_frame_callback(AnimPlayer* instance, AnimPlayerFrameCallback callback, void* context);

#ifdef __cplusplus
}
#endif
