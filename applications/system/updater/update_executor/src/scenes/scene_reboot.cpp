/*
 * Shows the restart screen. On entry it takes the GUI lock, builds a box for the front and back
 * displays, then adds a spinner and a title to them. The shared exit later finds the same boxes
 * through the scene data and frees them.
 */
#include <gui/modules/anim_player.h>

#include "scenes.h"

static UpdateExecutorBoxesScene* reboot_scene(UpdateExecutor* executor) {
    return static_cast<UpdateExecutorBoxesScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxReboot));
}

static void reboot_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorBoxesScene* scene = reboot_scene(executor);
    gui_lock(executor->gui);
    update_executor_scene_alloc_boxes(executor, scene, 7);
    // The spinners go in before the titles, so that the text follows its icon in both boxes.
    anim_player_set_source(
        anim_player_alloc(flex_box_get_base(scene->front_box)),
        "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"
    );
    anim_player_set_source(
        anim_player_alloc(flex_box_get_base(scene->back_box)),
        "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"
    );
    update_executor_scene_add_titles(scene, "Restarting device");
    gui_unlock(executor->gui);
}

const Scene update_executor_internal_scene_reboot = {
    reboot_scene_enter,
    update_executor_scene_exit_boxes,
    update_executor_scene_ignore_event,
    sizeof(UpdateExecutorBoxesScene),
};
