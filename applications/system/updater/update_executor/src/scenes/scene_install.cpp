#include <gui/modules/image.h>
#include <gui/modules/widget.h>

#include "../icons/update_executor_icons.h"
#include "scenes.h"

static UpdateExecutorInstallScene* install_scene(UpdateExecutor* executor) {
    return static_cast<UpdateExecutorInstallScene*>(update_executor_scene_data(executor, UpdateExecutorSceneIdxInstall)
    );
}

/* Front: a title line with the percentage (the fader lets the title run
 * under the number's left edge), the progress bar below. */
static void install_scene_build_front(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->front_layout = flex_layout_alloc(executor->front_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_layout, 1);

    FlexLayout* line = flex_layout_alloc(flex_layout_get_base(scene->front_layout), FlexLayoutTypeRow);
    Widget* line_base = flex_layout_get_base(line);
    widget_set_height(line_base, 9);
    Label* title = update_executor_scene_label(line_base, UPDATE_EXECUTOR_FONT_FRONT, "Installing update");
    widget_set_size_content(label_get_base(title));
    flex_layout_set_child_widget_grow(line, label_get_base(title), 1);
    scene->front_percent_label = update_executor_scene_label(line_base, UPDATE_EXECUTOR_FONT_FRONT, "0%");
    widget_set_size_content(label_get_base(scene->front_percent_label));
    flex_layout_set_child_widget_grow(line, label_get_base(scene->front_percent_label), 0);
    scene->front_fader = overlap_fader_alloc(line_base);
    widget_set_width(overlap_fader_get_base(scene->front_fader), 10);
    overlap_fader_align_to(scene->front_fader, label_get_base(scene->front_percent_label), OverlapFaderSideLeft);

    scene->front_progress_bar = progress_bar_alloc(flex_layout_get_base(scene->front_layout));
    widget_set_height(progress_bar_get_base(scene->front_progress_bar), 4);
}

/* Back, stacked from the bottom: icon, title and percentage; the progress
 * bar; the current step in grey. */
static void install_scene_build_back(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->back_layout = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    Widget* layout_base = flex_layout_get_base(scene->back_layout);
    flex_layout_set_align(scene->back_layout, FlexLayoutAlignEnd, FlexLayoutAlignStart, FlexLayoutAlignCenter);
    widget_set_padding(layout_base, 2, 2, 0, 0);

    FlexBox* header = flex_box_alloc(layout_base);
    Widget* header_base = flex_box_get_base(header);
    flex_box_set_flow(header, FlexBoxFlowRow);
    flex_box_set_align(header, FlexBoxAlignStart, FlexBoxAlignEnd);
    flex_box_set_spacing(header, 4);
    widget_set_margin(header_base, 0, 0, 0, 7);
    Image* icon = image_alloc(header_base);
    image_set_source_dsc(icon, &I_install_back_12x12);
    widget_set_padding(image_get_base(icon), 0, 0, 0, 1);
    update_executor_scene_label(header_base, UPDATE_EXECUTOR_FONT_BACK_TITLE, "Installing update");
    scene->back_percent_label = update_executor_scene_label(header_base, UPDATE_EXECUTOR_FONT_BACK_TITLE, "0%");
    widget_set_ignore_layout(label_get_base(scene->back_percent_label), true);
    widget_set_align(label_get_base(scene->back_percent_label), AlignRightMid);

    scene->back_progress_bar = progress_bar_alloc(layout_base);
    widget_set_height(progress_bar_get_base(scene->back_progress_bar), 6);
    widget_set_margin(progress_bar_get_base(scene->back_progress_bar), 0, 0, 0, 15);

    FlexBox* detail_line = flex_box_alloc(layout_base);
    flex_box_set_flow(detail_line, FlexBoxFlowRow);
    flex_box_set_align(detail_line, FlexBoxAlignCenter, FlexBoxAlignCenter);
    flex_box_set_spacing(detail_line, 3);
    widget_set_padding(flex_box_get_base(detail_line), 0, 0, 0, 8);
    scene->back_detail_label =
        update_executor_scene_label(flex_box_get_base(detail_line), UPDATE_EXECUTOR_FONT_BACK_DETAIL, "");
    label_set_text_color(scene->back_detail_label, UPDATE_EXECUTOR_DETAIL_COLOR);
}

static void install_scene_enter(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorInstallScene* scene = install_scene(executor);
    gui_lock(executor->gui);
    install_scene_build_front(executor, scene);
    install_scene_build_back(executor, scene);
    gui_unlock(executor->gui);
}

static bool install_scene_event(const SceneManagerEvent* event, void* context) {
    if(event->type != SceneManagerEventTypeCustom || event->event != UpdateExecutorEventUpdateProgress) {
        return true;
    }
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorInstallScene* scene = install_scene(executor);
    const unsigned percent = executor->update_percent;
    gui_lock(executor->gui);
    label_set_text_fmt(scene->front_percent_label, "%u%%", percent);
    label_set_text_fmt(scene->back_percent_label, "%u%%", percent);
    progress_bar_set_value(scene->front_progress_bar, percent);
    progress_bar_set_value(scene->back_progress_bar, percent);
    label_set_text(scene->back_detail_label, executor->update_status);
    overlap_fader_realign(scene->front_fader);
    gui_unlock(executor->gui);
    return true;
}

static void install_scene_exit(void* context) {
    UpdateExecutor* executor = static_cast<UpdateExecutor*>(context);
    UpdateExecutorInstallScene* scene = install_scene(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->back_layout);
    flex_layout_free(scene->front_layout);
    gui_unlock(executor->gui);
}

const Scene update_executor_internal_scene_install = {
    install_scene_enter,
    install_scene_exit,
    install_scene_event,
    sizeof(UpdateExecutorInstallScene),
};
