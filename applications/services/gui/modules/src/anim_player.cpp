/* The animation player: an animation file rendered into a canvas by a
 * graphics-library timer. The canvas buffer always has the file's full
 * output size (the reader renders whole frames); the canvas object is sized
 * to the part shown, so a smaller widget shows the frame's top-left part. */
#include <gui/modules/anim_player.h>
#include <gui/modules/load_error_image.h>

#include <stdlib.h>
#include <string.h>

#include <storage/storage.h>
#include <vorn/core/check.h>
#include <vorn/core/record.h>

#include "widget_i.h"

// The widget comes first, so the object pointer and the player pointer are the same address and
// can be cast either way. `file` and `canvas_buf` are set and cleared together. `file_path` may
// outlive a failed open: it then names a source with no file behind it.
struct AnimPlayer {
    Widget widget;
    lv_obj_t* canvas;
    uint8_t* canvas_buf; /* the file's width x height, ARGB8888 */
    lv_timer_t* timer;
    char* file_path;
    Storage* storage;
    AnimFile* file;
    // Filled when a file opens and not cleared on close, so it is read only while `file` is set.
    AnimFileInfo info;
    AnimPlayerFrameCallback frame_cb;
    void* frame_cb_context;
};

namespace {

AnimPlayer* player_of(lv_obj_t* obj) {
    return reinterpret_cast<AnimPlayer*>(obj);
}

// Limits one side of the shown part to 1 up to the file's own side. With a file side of 64, a
// request of 200 gives 64, 40 stays 40 and 0 becomes 1. Raising the request first also keeps a
// negative number from turning huge in the cast to size_t.
int32_t clamp_side(size_t file_side, int32_t requested) {
    if(requested < 1)
        requested = 1;
    return (size_t)requested < file_side ? requested : (int32_t)file_side;
}

/* Shows at most `width` x `height` of the frame; only with a file open. */
void resize_canvas(AnimPlayer* player, int32_t width, int32_t height) {
    if(!player->file)
        return;
    lv_obj_set_size(player->canvas, clamp_side(player->info.width, width), clamp_side(player->info.height, height));
}

// The order matters: the canvas drops its image source before the pixels go, and the reader, which
// holds the buffer as its output, is freed before the buffer. The caller has paused the timer,
// since a tick without a file fails its check.
void close_file(AnimPlayer* player) {
    if(!player->file)
        return;
    lv_image_set_src(player->canvas, NULL);
    anim_file_free(player->file);
    player->file = NULL;
    free(player->canvas_buf);
    player->canvas_buf = NULL;
}

// Leaves `file` NULL when the reader cannot be made, which the caller takes as the failure. On
// success the player is already running, looping the default section.
void open_file(AnimPlayer* player, AnimPlayerOption options) {
    player->file = anim_file_alloc(player->storage, player->file_path, (AnimFileOption)options);
    if(!player->file)
        return;
    const AnimFileInfo info = anim_file_info(player->file);
    player->info = info;
    // Four bytes for each ARGB8888 pixel: a 100 x 50 file takes 20000 bytes.
    player->canvas_buf = static_cast<uint8_t*>(malloc(info.width * info.height * 4));
    anim_file_set_out_buf(player->file, info.width, info.height, player->canvas_buf);
    lv_canvas_set_buffer(
        player->canvas, player->canvas_buf, (int32_t)info.width, (int32_t)info.height, LV_COLOR_FORMAT_ARGB8888
    );
    resize_canvas(player, (int32_t)info.width, (int32_t)info.height);
    anim_file_set_section(player->file, AnimFilePlayFlagLoop, ANIM_FILE_DEFAULT_SECTION);
    // Whole milliseconds, rounded down: 30 frames a second give 33 ms. A rate of 0 gives period 0,
    // which avoids the division and makes the timer due on each run of the timer handler.
    lv_timer_set_period(player->timer, info.fps ? (uint32_t)(1000 / info.fps) : 0);
    anim_player_start(player);
}

/* The canvas draws the frames: the player's blend mode is theirs. */
void sync_blend_mode(AnimPlayer* player) {
    // The local value is written only when the modes differ, so repeated style events do not
    // restyle the canvas each time. A style event arriving before the constructor has made the
    // canvas is skipped.
    const lv_blend_mode_t mode = lv_obj_get_style_blend_mode(&player->widget.base, LV_PART_MAIN);
    if(player->canvas && lv_obj_get_style_blend_mode(player->canvas, LV_PART_MAIN) != mode)
        lv_obj_set_style_blend_mode(player->canvas, mode, LV_PART_MAIN);
}

// Runs only with a file open: the timer starts paused, anim_player_start refuses without a file,
// and a change of source pauses it before closing the old one.
void tick(lv_timer_t* timer) {
    AnimPlayer* player = static_cast<AnimPlayer*>(lv_timer_get_user_data(timer));
    vorn_check(player);
    vorn_check(player->file);
    const AnimFileFrameInfo frame = anim_file_frame(player->file);
    // The new frame is written straight into the buffer, which the graphics library does not
    // notice, so the canvas has to be marked for redrawing.
    lv_obj_invalidate(player->canvas);
    // Pausing before the callback lets a callback that starts the player again keep it running.
    if(frame.flags & AnimFileFrameFlagFinished)
        lv_timer_pause(player->timer);
    if(player->frame_cb)
        player->frame_cb(player, &frame, player->frame_cb_context);
}

void constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    AnimPlayer* player = player_of(obj);
    player->canvas = lv_canvas_create(obj);
    lv_obj_set_size(player->canvas, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    sync_blend_mode(player);
    player->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    // Created with no period and paused; open_file sets the period and starts it. A repeat count
    // of -1 means it never runs out and deletes itself.
    player->timer = lv_timer_create(tick, 0, player);
    lv_timer_set_repeat_count(player->timer, -1);
    lv_timer_pause(player->timer);
}

// The graphics library deletes children before it runs the destructor, so the canvas is already
// gone and close_file, which touches it, cannot be used here. The timer goes first so that no tick
// can reach the freed file.
void destructor(const lv_obj_class_t*, lv_obj_t* obj) {
    AnimPlayer* player = player_of(obj);
    lv_timer_delete(player->timer);
    if(player->file)
        anim_file_free(player->file);
    free(player->file_path);
    free(player->canvas_buf);
    vorn_record_close(RECORD_STORAGE);
}

void event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first; any other result can mean the object was deleted, so
    // it is not touched after that.
    if(lv_obj_event_base(class_p, e) != LV_RESULT_OK)
        return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    AnimPlayer* player = player_of(obj);
    switch(lv_event_get_code(e)) {
    case LV_EVENT_SIZE_CHANGED: {
        const int32_t width = lv_obj_get_content_width(obj);
        const int32_t height = lv_obj_get_content_height(obj);
        // An empty content area, as when padding takes up the whole widget, leaves the canvas at
        // its last size.
        if(width > 0 && height > 0)
            resize_canvas(player, width, height);
        break;
    }
    case LV_EVENT_STYLE_CHANGED:
        sync_blend_mode(player);
        break;
    default:
        break;
    }
}

} // namespace

const lv_obj_class_t anim_player_lvgl_class = {
    .base_class = &widget_lvgl_class,
    .constructor_cb = constructor,
    .destructor_cb = destructor,
    .event_cb = event,
    .user_data = NULL,
    .name = "widget-anim-play",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(AnimPlayer),
};

AnimPlayer* anim_player_alloc(Widget* parent) {
    lv_obj_t* obj = widget_create(&anim_player_lvgl_class, parent);
    return player_of(obj);
}

void anim_player_free(AnimPlayer* instance) {
    vorn_check(instance);
    lv_obj_delete(&instance->widget.base);
}

Widget* anim_player_get_base(AnimPlayer* instance) {
    vorn_check(instance);
    return &instance->widget;
}

// NULL without an open file. The player keeps ownership, and the pointer ends with the next change
// of source.
AnimFile* anim_player_get_file(AnimPlayer* instance) {
    vorn_check(instance);
    return instance->file;
}

bool anim_player_set_source(AnimPlayer* instance, const char* file_path) {
    return anim_player_set_source_ex(instance, file_path, AnimPlayerOptionNone);
}

// Setting the path already held leaves the file, its section and the timer as they are, and
// `options` is not used. A NULL path closes the file and returns false without showing the
// load-error image.
bool anim_player_set_source_ex(AnimPlayer* instance, const char* file_path, AnimPlayerOption options) {
    vorn_check(instance);
    vorn_check(options < AnimPlayerOptionMax);
    const bool same = instance->file_path && file_path && strcmp(instance->file_path, file_path) == 0;
    if(!same) {
        free(instance->file_path);
        instance->file_path = NULL;
        lv_timer_pause(instance->timer);
        close_file(instance);
        if(file_path) {
            const size_t size = strlen(file_path) + 1;
            instance->file_path = static_cast<char*>(memcpy(malloc(size), file_path, size));
            open_file(instance, options);
        }
    }
    if(file_path && !instance->file) {
        // The canvas may still have the pixel size of an earlier file, so it goes back to content
        // size to fit the error image.
        lv_obj_set_size(instance->canvas, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_image_set_src(instance->canvas, &I_load_error_9x9);
        lv_obj_invalidate(instance->canvas);
    }
    return instance->file != NULL;
}

bool anim_player_set_section(AnimPlayer* instance, AnimFilePlayFlag flags, const char* name) {
    vorn_check(instance);
    return instance->file && anim_file_set_section(instance->file, flags, name);
}

bool anim_player_start(AnimPlayer* instance) {
    vorn_check(instance);
    if(!instance->file)
        return false;
    lv_timer_resume(instance->timer);
    // Makes the timer due at once, so the first frame does not wait for a full period.
    lv_timer_ready(instance->timer);
    return true;
}

bool anim_player_pause(AnimPlayer* instance) {
    vorn_check(instance);
    if(!instance->file)
        return false;
    lv_timer_pause(instance->timer);
    return true;
}

void anim_player_set_frame_callback(AnimPlayer* instance, AnimPlayerFrameCallback callback, void* context) {
    vorn_check(instance);
    // A context without a callback is refused; passing NULL for both removes the callback.
    vorn_check(callback || !context);
    instance->frame_cb = callback;
    instance->frame_cb_context = context;
}
