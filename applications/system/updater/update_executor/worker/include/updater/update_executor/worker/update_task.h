/* UpdateExecutorTask: one update run, from the manifest check to the final
 * restart, on its own worker thread "UpdateWorker".
 *
 * The worker walks the stages in enumeration order, skipping the groups that
 * the session file or the manifest leave out. Every change of stage and every
 * step of progress is folded into one overall percentage and one status text
 * and handed to a single callback, on the worker thread. A failure ends the
 * run in the error stage with the text "<error>\n#[<stage>-<progress>]"; a
 * successful run ends with the worker's return code 0, on which the session
 * file is deleted and the device reset. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* In execution order. */
typedef enum {
    UpdateExecutorTaskStageProgress = 0, /* as an argument: progress within the current stage */
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13, /* and every value above: an error stage */
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

/* A bit set; Misc has no bit, so its stages never count towards progress. */
typedef enum {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t overall_progress; /* 0 to 100, as last reported */
    /* Within the current stage; kept when the error stage is entered, so
     * that it tells where the failure happened. */
    uint8_t stage_progress;
    VornString* status;
    uint8_t groups;                   /* UpdateExecutorTaskStageGroup bits selected */
    uint32_t total_progress_points;   /* weights of every selected stage */
    uint32_t completed_stages_points; /* weights of the selected stages before the current one */
} UpdateExecutorTaskState;

typedef struct UpdateExecutorTask UpdateExecutorTask;

/* On the worker thread. `status` is valid until the next report; `stage` is
 * the stored stage (never UpdateExecutorTaskStageProgress). */
typedef void (*UpdateExecutorTaskProgressCallback
)(const char* status, UpdateExecutorTaskStage stage, uint8_t overall_progress, void* context);

bool update_executor_task_stage_is_error(UpdateExecutorTaskStage stage);

/* Opens the "storage" record and creates the worker, not started. */
UpdateExecutorTask* update_executor_task_alloc(void);
/* Joins the worker first. */
void update_executor_task_free(UpdateExecutorTask* task);

/* A NULL callback detaches. */
void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task, UpdateExecutorTaskProgressCallback callback, void* context
);

/* A watcher of every task's reports, called on the worker thread just before
 * the task's own callback (which may hold the worker) with its arguments: a
 * seam for the composition root (a simulator's progress line, for example),
 * so that nothing here depends on what watches. NULL detaches; set it before
 * any task starts. */
void update_executor_task_set_observer(UpdateExecutorTaskProgressCallback observer, void* context);

/* Starts the worker; a task whose worker runs must not be started (checked). */
void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);

/* Written by the worker only; read without a lock. */
const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task);

/* The one entry for every change of stage or progress: a new stage, or
 * UpdateExecutorTaskStageProgress for progress within the current one. The
 * first error stands: once the task is in an error stage, every later report
 * is ignored and the callback is not called. */
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress);

/* The manifest check, the worker's first step: hardware target, pointer
 * file, session switches, manifest, group selection and the presence of every
 * selected package file. False at the first failure. */
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);

/* Opens `filename` for reading in the task's one file handle, closing what
 * it held before. */
bool update_executor_task_open_file(UpdateExecutorTask* task, const char* filename);

#ifdef __cplusplus
}
#endif
