/*
 * Shows the screen for a finished update. Entry fills the scene data with a box per display, adds
 * a still checkmark and a title to both under one hold of the GUI lock, and leaves freeing and
 * event handling to the shared result-screen functions.
 */
#include <gui/modules/image.h>
#include <gui/modules/widget.h>

#include "scenes.h"

static UpdateExecutorBoxesScene* success_scene(UpdateExecutor* executor) {
    return static_cast<UpdateExecutorBoxesScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxSuccess));
}

static void success_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorBoxesScene* scene = success_scene(executor);
    gui_lock(executor->gui);
    update_executor_scene_alloc_boxes(executor, scene, 7);
    image_set_source(
        image_alloc(flex_box_get_base(scene->front_box)), "/ext/apps_assets/shared/images/checkmark_front_8x8.image"
    );
    // Kept in a local because the padding below needs this icon's base widget; the front mark goes
    // in unpadded.
    Image* back_mark = image_alloc(flex_box_get_base(scene->back_box));
    image_set_source(back_mark, "/ext/apps_assets/shared/images/checkmark_back_11x11.image");
    update_executor_scene_pad_back_icon(image_get_base(back_mark));
    update_executor_scene_add_titles(scene, "Update completed");
    gui_unlock(executor->gui);
}

const Scene update_executor_internal_scene_success = {
    success_scene_enter,
    update_executor_scene_exit_boxes,
    update_executor_scene_ignore_event,
    sizeof(UpdateExecutorBoxesScene),
};
