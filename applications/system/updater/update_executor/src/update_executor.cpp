/*
 * Connects the update task to the screens. Setup creates the task, the scene manager and a
 * container on both displays, enters the install scene, and then registers for progress. From then
 * on the task's reports arrive in update_executor_task_on_progress, which stores the status and
 * picks the scene to show. The service function starts the task and stays in the event loop.
 */
#include <updater/update_executor/update_executor.h>

#include <gui/modules/widget.h>
#include <stdlib.h>
#include <vorn/core/kernel.h>
#include <vorn/core/record.h>

#include "scenes/scenes.h"
#include "update_executor_i.h"

UpdateExecutor* update_executor_alloc_idle(void) {
    // Zeroed memory means a null status and 0 percent while the install scene is entered, before
    // the first report.
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(calloc(1, sizeof(UpdateExecutor)));
    executor->gui = static_cast<Gui*>(vorn_record_open(RECORD_GUI));
    executor->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    executor->update_task = update_executor_task_alloc();
    executor->scene_manager =
        scene_manager_alloc(update_executor_internal_scenes, UpdateExecutorSceneIdxsCount, executor);
    executor->event_loop = vorn_event_loop_alloc();

    gui_lock(executor->gui);
    GuiLayer* layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    /* Released before the scene is entered: its enter takes the same
     * (non-recursive) lock. */
    gui_unlock(executor->gui);

    scene_manager_next_scene(executor->scene_manager, UpdateExecutorSceneIdxInstall);
    // Registered once a scene is current, because the callback asks for the current scene id. The
    // worker starts later still, so its first report is not missed.
    update_executor_task_set_progress_callback(executor->update_task, update_executor_task_on_progress, executor);
    return executor;
}

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* executor = update_executor_alloc_idle();
    update_executor_task_start(executor->update_task);
    return executor;
}

void update_executor_free(UpdateExecutor* executor) {
    scene_manager_free(executor->scene_manager);
    gui_lock(executor->gui);
    widget_free(executor->back_container);
    widget_free(executor->front_container);
    gui_unlock(executor->gui);
    vorn_event_loop_free(executor->event_loop);
    update_executor_task_set_progress_callback(executor->update_task, NULL, NULL);
    update_executor_task_free(executor->update_task);
    // Balances the executor's own opening of the storage record; the task opened it separately and
    // closes that one in its free.
    vorn_record_close(RECORD_STORAGE);
    vorn_record_close(RECORD_GUI);
    free(executor);
}

void update_executor_task_on_progress(
    const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void* context
) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    SceneManager* scenes = executor->scene_manager;
    // Stored before any change of scene, so that a scene entered below finds the values of this
    // report.
    executor->update_status = status;
    executor->update_percent = percent;

    if(stage == UpdateExecutorTaskStageCompleted) {
        // The delays hold the worker that made the report: it gets control back after 2500 + 3000
        // = 5500 ms, and the device reset waits for the worker to stop. Both screens are thus seen
        // before the restart.
        scene_manager_replace_current_scene(scenes, UpdateExecutorSceneIdxSuccess);
        vorn_delay_ms(UPDATE_EXECUTOR_SUCCESS_SCREEN_MS);
        scene_manager_replace_current_scene(scenes, UpdateExecutorSceneIdxReboot);
        vorn_delay_ms(UPDATE_EXECUTOR_RESTART_SCREEN_MS);
        return;
    }

    /* The failure screen stays once shown, whatever is reported after it. */
    const uint32_t current = scene_manager_get_current_scene_id(scenes);
    const uint32_t wanted = update_executor_task_stage_is_error(stage) || current == UpdateExecutorSceneIdxFailure
                                ? UpdateExecutorSceneIdxFailure
                                : UpdateExecutorSceneIdxInstall;
    // Replacing a scene with itself would tear down and rebuild the screen at each step of
    // progress.
    if(current != wanted) {
        scene_manager_replace_current_scene(scenes, wanted);
    }
    // Sent after the switch, so that the scene now showing receives it.
    scene_manager_handle_custom_event(scenes, UpdateExecutorEventUpdateProgress);
}

int32_t update_executor_srv(void* arg) {
    (void)arg;
    UpdateExecutor* executor = update_executor_alloc();
    /* No subscriptions: idles until the device restarts. */
    vorn_event_loop_run(executor->event_loop);
    update_executor_free(executor);
    return 0;
}
