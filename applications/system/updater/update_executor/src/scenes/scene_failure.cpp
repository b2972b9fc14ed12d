#include <gui/modules/image.h>
#include <gui/modules/widget.h>

#include "../icons/update_executor_icons.h"
#include "scenes.h"

static UpdateExecutorFailureScene* failure_scene(UpdateExecutor* executor) {
    return static_cast<UpdateExecutorFailureScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxFailure)
    );
}

/* Below the back title, the error text of the report that led here: the
 * failed check and, on the next line, its code. */
static void failure_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorFailureScene* scene = failure_scene(executor);
    gui_lock(executor->gui);
    update_executor_scene_alloc_boxes(executor, &scene->boxes, 0);
    image_set_source_dsc(image_alloc(flex_box_get_base(scene->boxes.front_box)), &I_error_front_8x8);
    Image* back_icon = image_alloc(flex_box_get_base(scene->boxes.back_box));
    image_set_source_dsc(back_icon, &I_error_back_11x11);
    update_executor_scene_pad_back_icon(image_get_base(back_icon));
    Label* back_title = update_executor_scene_add_titles(&scene->boxes, "Update failed");
    widget_set_margin(label_get_base(back_title), 0, 0, 6, 0);
    scene->back_detail_label = update_executor_scene_label(
        flex_box_get_base(scene->boxes.back_box), UPDATE_EXECUTOR_FONT_BACK_DETAIL, executor->update_status
    );
    label_set_text_color(scene->back_detail_label, UPDATE_EXECUTOR_DETAIL_COLOR);
    /* Both lines centred under the title. */
    label_set_text_align(scene->back_detail_label, TextAlignCenter);
    widget_set_margin(label_get_base(scene->back_detail_label), 0, 0, 2, 0);
    gui_unlock(executor->gui);
}

const Scene update_executor_internal_scene_failure = {
    failure_scene_enter,
    update_executor_scene_exit_boxes,
    update_executor_scene_ignore_event,
    sizeof(UpdateExecutorFailureScene),
};
