/*
 * Holds the table through which the scene manager finds the four scenes, and the building blocks
 * of the result screens. A scene's enter allocates the boxes first, since the titles and icons are
 * placed inside them, and the shared exit frees them again.
 */
#include "scenes.h"

#include <gui/modules/widget.h>

// The scene ids are used as positions in this table, so the order must follow
// UpdateExecutorSceneIdx: 0 install, 1 failure, 2 success, 3 reboot. Swapped rows would open the
// wrong screen without a build error.
const Scene* const update_executor_internal_scenes[UpdateExecutorSceneIdxsCount] = {
    &update_executor_internal_scene_install,
    &update_executor_internal_scene_failure,
    &update_executor_internal_scene_success,
    &update_executor_internal_scene_reboot,
};

Label* update_executor_scene_label(Widget* parent, const char* font_path, const char* text) {
    Label* label = label_alloc(parent);
    label_set_font(label, font_path);
    label_set_text(label, text);
    return label;
}

// Takes no lock itself: the caller must already hold the GUI lock. It overwrites both pointers, so
// boxes from an earlier entry must have been freed by then.
void update_executor_scene_alloc_boxes(
    UpdateExecutor* executor, UpdateExecutorBoxesScene* boxes, int32_t back_spacing
) {
    boxes->front_box = flex_box_alloc(executor->front_container);
    flex_box_set_flow(boxes->front_box, FlexBoxFlowRow);
    flex_box_set_align(boxes->front_box, FlexBoxAlignStart, FlexBoxAlignCenter);
    flex_box_set_spacing(boxes->front_box, 2);
    widget_set_align(flex_box_get_base(boxes->front_box), AlignLeftMid);

    boxes->back_box = flex_box_alloc(executor->back_container);
    flex_box_set_flow(boxes->back_box, FlexBoxFlowColumn);
    flex_box_set_align(boxes->back_box, FlexBoxAlignCenter, FlexBoxAlignCenter);
    flex_box_set_spacing(boxes->back_box, back_spacing);
    widget_set_align(flex_box_get_base(boxes->back_box), AlignCenter);
}

Label* update_executor_scene_add_titles(UpdateExecutorBoxesScene* boxes, const char* text) {
    update_executor_scene_label(flex_box_get_base(boxes->front_box), UPDATE_EXECUTOR_FONT_FRONT, text);
    return update_executor_scene_label(flex_box_get_base(boxes->back_box), UPDATE_EXECUTOR_FONT_BACK_TITLE, text);
}

void update_executor_scene_pad_back_icon(Widget* icon) {
    widget_set_padding(icon, 2, 3, 2, 3);
}

void* update_executor_scene_data(UpdateExecutor* executor, uint32_t scene_id) {
    return scene_manager_get_scene_data(executor->scene_manager, scene_id);
}

// The data is looked up by the current scene id, which lets several scenes share this function. It
// therefore relies on the scene being left still counting as the current one.
void update_executor_scene_exit_boxes(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorBoxesScene* boxes = static_cast<UpdateExecutorBoxesScene*>(
        update_executor_scene_data(executor, scene_manager_get_current_scene_id(executor->scene_manager))
    );
    gui_lock(executor->gui);
    flex_box_free(boxes->back_box);
    flex_box_free(boxes->front_box);
    gui_unlock(executor->gui);
}

bool update_executor_scene_ignore_event(const SceneManagerEvent* event, void* context) {
    (void)event;
    (void)context;
    return true;
}
