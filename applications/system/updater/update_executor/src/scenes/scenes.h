/* The executor's four scenes, their data, and the pieces their screens
 * share. Every enter and exit takes the GUI lock itself. */
#pragma once

#include <gui/modules/flex_box.h>
#include <gui/modules/flex_layout.h>
#include <gui/modules/label.h>
#include <gui/modules/overlap_fader.h>
#include <gui/modules/progress_bar.h>
#include <gui/modules/scene_manager.h>

#include "../update_executor_i.h"

typedef enum {
    UpdateExecutorSceneIdxInstall = 0,
    UpdateExecutorSceneIdxFailure = 1,
    UpdateExecutorSceneIdxSuccess = 2,
    UpdateExecutorSceneIdxReboot = 3,
    UpdateExecutorSceneIdxsCount = 4,
} UpdateExecutorSceneIdx;

typedef enum {
    UpdateExecutorEventUpdateProgress = 0,
    UpdateExecutorEventSceneEventsStart = 1,
} UpdateExecutorEvent;

typedef struct {
    FlexLayout* front_layout;
    Label* front_percent_label;
    OverlapFader* front_fader;
    ProgressBar* front_progress_bar;
    FlexLayout* back_layout;
    Label* back_percent_label;
    ProgressBar* back_progress_bar;
    Label* back_detail_label;
} UpdateExecutorInstallScene;

/* Success and restart: one box on each display. */
typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorBoxesScene;

typedef struct {
    UpdateExecutorBoxesScene boxes;
    Label* back_detail_label;
} UpdateExecutorFailureScene;

extern const Scene update_executor_internal_scene_install;
extern const Scene update_executor_internal_scene_failure;
extern const Scene update_executor_internal_scene_success;
extern const Scene update_executor_internal_scene_reboot;
extern const Scene* const update_executor_internal_scenes[UpdateExecutorSceneIdxsCount];

#define UPDATE_EXECUTOR_FONT_FRONT "/ext/apps_assets/shared/fonts/nolt_regular_5.font"
#define UPDATE_EXECUTOR_FONT_BACK_TITLE "/ext/apps_assets/shared/fonts/nolt_regular_9.font"
#define UPDATE_EXECUTOR_FONT_BACK_DETAIL "/ext/apps_assets/shared/fonts/nolt_regular_7.font"
/* The back display's detail texts: opaque mid grey. */
#define UPDATE_EXECUTOR_DETAIL_COLOR (Color{0x88, 0x88, 0x88, 0xFF})

/* A label under `parent` showing `text` in the font at `font_path`. */
Label* update_executor_scene_label(Widget* parent, const char* font_path, const char* text);
/* The result screens' two boxes: on the front a row at the left edge,
 * vertically centred, two pixels between its children; on the back a
 * centred column with `back_spacing` between its rows. */
void update_executor_scene_alloc_boxes(UpdateExecutor* executor, UpdateExecutorBoxesScene* boxes, int32_t back_spacing);
/* The result screens' title after each box's icon: returns the back one. */
Label* update_executor_scene_add_titles(UpdateExecutorBoxesScene* boxes, const char* text);
/* The padding round the back display's 11 x 11 result icons. */
void update_executor_scene_pad_back_icon(Widget* icon);

/* The scene data of the current scene `scene_id`. */
void* update_executor_scene_data(UpdateExecutor* executor, uint32_t scene_id);
/* The result screens' exit: frees the current scene's boxes (its data
 * begins with them) under the GUI lock. */
void update_executor_scene_exit_boxes(void* context);
/* The result screens change on no event. */
bool update_executor_scene_ignore_event(const SceneManagerEvent* event, void* context);
