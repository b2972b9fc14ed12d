/*
 * Keeps the books of an update run: it owns the worker thread, checks the package, and turns
 * stages into a status text and an overall percentage. update_executor_task_parse_manifest selects
 * the stage groups and their total weight, and update_executor_task_set_progress divides by that
 * total, so the manifest check has to come before the weighted stages. Reports pass through
 * update_executor_task_set_progress, and the stage and progress it stored last decide the error
 * text when a step fails. A thread body that returns 0 leads to the reset in the thread's state
 * callback.
 */
#include <updater/update_executor/worker/update_task.h>

#include <stdlib.h>

#include <vorn_hal_power.h>
#include <vorn_hal_version.h>

#include "update_task_general.h"
#include <updater/update_executor/worker/update_task_i.h>
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>
#include <vorn/core/log.h>
#include <vorn/core/record.h>

#define TAG "UpdExecWorker"

#define UPDATE_TASK_STAGE_COUNT ((size_t)UpdateExecutorTaskStageMAX)
/* The pause between deleting the session file and the reset, so that the
 * removal has reached the card. */
#define UPDATE_TASK_RESTART_DELAY_MS 10u

/* The composition root's watcher of every report (update_task.h). */
static UpdateExecutorTaskProgressCallback update_task_observer;
static void* update_task_observer_context;

/* Weight and group of each stage, indexed by stage. */
typedef struct {
    // A relative share, not a percentage. With all groups selected the total is 28 firmware + 201
    // radio + 73 for 917 + 108 resources = 410 points, so the radio write's 149 take about 36
    // percent of the bar.
    uint8_t weight;
    uint8_t group;
} UpdateTaskStageProgress;

static const UpdateTaskStageProgress update_task_stage_progress[] = {
    /* Progress */ {0, UpdateExecutorTaskStageGroupMisc},
    /* ReadManifest */ {0, UpdateExecutorTaskStageGroupPrepare},
    /* ValidateDFUImage */ {13, UpdateExecutorTaskStageGroupFirmware},
    /* FlashWrite */ {8, UpdateExecutorTaskStageGroupFirmware},
    /* FlashValidate */ {7, UpdateExecutorTaskStageGroupFirmware},
    /* 917RadioWrite */ {149, UpdateExecutorTaskStageGroup917Radio},
    /* 917RadioInstall */ {52, UpdateExecutorTaskStageGroup917Radio},
    /* 917Write */ {54, UpdateExecutorTaskStageGroup917},
    /* 917Install */ {19, UpdateExecutorTaskStageGroup917},
    /* ResourcesFileCleanup */ {21, UpdateExecutorTaskStageGroupResources},
    /* ResourcesDirCleanup */ {14, UpdateExecutorTaskStageGroupResources},
    /* ResourcesFileUnpack */ {73, UpdateExecutorTaskStageGroupResources},
    /* Completed */ {1, UpdateExecutorTaskStageGroupMisc},
    /* Error */ {1, UpdateExecutorTaskStageGroupMisc},
};

/* Status text of each stage, indexed by stage. Progress is never shown, nor
 * Error: the error text replaces it. */
static const char* const update_task_stage_descr[] = {
    "...",
    "Loading update manifest",
    "Checking DFU file",
    "Writing flash",
    "Validating flash",
    "Writing 917 Radio FW",
    "Installing 917 Radio FW",
    "Writing 917 FW",
    "Installing 917 FW",
    "Cleaning up files",
    "Cleaning up folders",
    "Extracting resources",
    "Restarting...",
    "Error",
};

// These stop the build when a stage is added without a row in both tables. They compare counts
// alone, so two swapped rows would still pass.
static_assert(sizeof(update_task_stage_progress) / sizeof(update_task_stage_progress[0]) == UPDATE_TASK_STAGE_COUNT);
static_assert(sizeof(update_task_stage_descr) / sizeof(update_task_stage_descr[0]) == UPDATE_TASK_STAGE_COUNT);

typedef struct {
    UpdateExecutorTaskStage stage;
    // Both bounds are inclusive. The ReadManifest rows leave 45 to 54 uncovered, which is where
    // the group selection runs, a step with no failure of its own.
    uint8_t percent_min;
    uint8_t percent_max;
    const char* descr;
} UpdateTaskErrorDetail;

/* The first row that matches the failed stage and its progress wins. The
 * ReadManifest ranges hold the checkpoints of the manifest check. */
static const UpdateTaskErrorDetail update_task_error_detail[] = {
    {UpdateExecutorTaskStageReadManifest, 0, 9, "HW version mismatch"},
    {UpdateExecutorTaskStageReadManifest, 10, 19, "Manifest pointer error"},
    {UpdateExecutorTaskStageReadManifest, 20, 34, "Manifest load error"},
    {UpdateExecutorTaskStageReadManifest, 35, 44, "Invalid manifest"},
    {UpdateExecutorTaskStageReadManifest, 55, 64, "No DFU file"},
    {UpdateExecutorTaskStageReadManifest, 65, 74, "No 917 FW file"},
    {UpdateExecutorTaskStageReadManifest, 75, 84, "No NWP FW file"},
    {UpdateExecutorTaskStageReadManifest, 85, 100, "No Resources file"},
    {UpdateExecutorTaskStage917Write, 0, 100, "917 FW write error"},
    {UpdateExecutorTaskStage917Install, 0, 100, "917 FW install error"},
    {UpdateExecutorTaskStage917RadioWrite, 0, 100, "NWP write error"},
    {UpdateExecutorTaskStage917RadioInstall, 0, 100, "NWP install error"},
    {UpdateExecutorTaskStageValidateDFUImage, 0, 0, "Failed to open DFU file"},
    {UpdateExecutorTaskStageValidateDFUImage, 1, 97, "DFU file read error"},
    {UpdateExecutorTaskStageValidateDFUImage, 98, 100, "DFU file CRC mismatch"},
    {UpdateExecutorTaskStageFlashWrite, 0, 100, "Flash write error"},
    {UpdateExecutorTaskStageFlashValidate, 0, 100, "Flash compare error"},
    {UpdateExecutorTaskStageResourcesFileCleanup, 0, 100, "SD cleanup error"},
    {UpdateExecutorTaskStageResourcesDirCleanup, 0, 100, "SD rmdir error"},
    {UpdateExecutorTaskStageResourcesFileUnpack, 0, 100, "SD unpack error"},
};

/* Checkpoints of the manifest check, reported before the step they guard. */
typedef enum {
    // A value must lie inside the error range of the step it precedes: 25 falls in 20 to 34, so a
    // failed load reads "Manifest load error". Moving a checkpoint out of its range changes the
    // text shown. ReadManifest weighs 0, so these values add nothing to the overall percentage.
    UpdateTaskCheckpointTarget = 5,
    UpdateTaskCheckpointPointer = 15,
    UpdateTaskCheckpointLoad = 25,
    UpdateTaskCheckpointManifest = 35,
    UpdateTaskCheckpointGroups = 45,
    UpdateTaskCheckpointDfu = 55,
    UpdateTaskCheckpoint917 = 65,
    UpdateTaskCheckpoint917Radio = 75,
    UpdateTaskCheckpointResources = 90,
    UpdateTaskCheckpointDone = 100,
} UpdateTaskCheckpoint;

static uint8_t update_task_stage_weight(UpdateExecutorTaskStage stage) {
    vorn_check(stage < UpdateExecutorTaskStageMAX);
    return update_task_stage_progress[stage].weight;
}

static const char* update_task_stage_description(UpdateExecutorTaskStage stage) {
    vorn_check(stage < UpdateExecutorTaskStageMAX);
    return update_task_stage_descr[stage];
}

/* The weights of the selected stages below `below`. */
static uint32_t update_task_points_below(uint8_t groups, size_t below) {
    uint32_t points = 0;
    for(size_t i = 0; i < below; i++) {
        // With firmware and resources selected and `below` at ResourcesFileCleanup (9), this adds
        // 13 + 8 + 7 = 28; the 917 stages in between are skipped because their bits are not set.
        if(update_task_stage_progress[i].group & groups) {
            points += update_task_stage_progress[i].weight;
        }
    }
    return points;
}

// The result is 0 when Prepare is the sole group, since ReadManifest has no weight. Callers that
// divide by it must allow for that.
uint32_t update_task_total_points(uint8_t groups) {
    return update_task_points_below(groups, UpdateExecutorTaskStageMAX);
}

// The progress matters as much as the stage: ValidateDFUImage gives "Failed to open DFU file" at
// 0, a read error at 50 and a CRC mismatch at 98.
const char* update_task_error_describe(UpdateExecutorTaskStage stage, uint8_t progress) {
    for(const UpdateTaskErrorDetail& row : update_task_error_detail) {
        if(row.stage == stage && row.percent_min <= progress && progress <= row.percent_max) {
            return row.descr;
        }
    }
    return "Unknown error";
}

bool update_executor_task_stage_is_error(UpdateExecutorTaskStage stage) {
    return stage >= UpdateExecutorTaskStageError;
}

/* After a body that returned 0: the session file goes, and once its removal
 * has settled the device resets. */
static void update_task_worker_state_callback(VornThread* thread, VornThreadState state, void* context) {
    (void)context;
    // Other state changes are passed over, and so is a body that returned nonzero: after a failed
    // run the session file is not deleted here and no reset follows, which leaves the failure
    // screen standing.
    if(state != VornThreadStateStopped || vorn_thread_get_return_code(thread) != 0) {
        return;
    }
    VORN_LOG_I(TAG, "Update done, restarting");
    updater_session_config_delete();
    vorn_delay_ms(UPDATE_TASK_RESTART_DELAY_MS);
    vorn_hal_power_reset();
}

UpdateExecutorTask* update_executor_task_alloc(void) {
    UpdateExecutorTask* task = static_cast<UpdateExecutorTask*>(malloc(sizeof(UpdateExecutorTask)));
    task->state.stage = UpdateExecutorTaskStageProgress;
    task->state.stage_progress = 0;
    task->state.overall_progress = 0;
    task->state.status = vorn_string_alloc();
    task->config = update_config_alloc();
    task->storage = static_cast<Storage*>(vorn_record_open(RECORD_STORAGE));
    task->file = storage_file_alloc(task->storage);
    task->status_change_callback = NULL;
    task->status_change_callback_context = NULL;
    task->thread = vorn_thread_alloc_ex(
        UPDATE_TASK_WORKER_NAME, UPDATE_TASK_WORKER_STACK_SIZE, update_executor_task_worker_general, task
    );
    // Set before the thread can be started, so that the stop of even a very short run is noticed.
    vorn_thread_set_state_callback(task->thread, update_task_worker_state_callback);
    return task;
}

void update_executor_task_free(UpdateExecutorTask* task) {
    vorn_check(task);
    // The worker writes the state and uses the config and the file handle, so nothing may be
    // released before it has ended. The worker must not call this itself, as it would wait for its
    // own end.
    vorn_thread_join(task->thread);
    vorn_thread_free(task->thread);
    // update_executor_task_open_file leaves its last file open, so the handle may still be in use
    // here.
    if(storage_file_is_open(task->file)) {
        storage_file_close(task->file);
    }
    storage_file_free(task->file);
    update_config_free(task->config);
    vorn_record_close(RECORD_STORAGE);
    vorn_string_free(task->state.status);
    free(task);
}

void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task, UpdateExecutorTaskProgressCallback callback, void* context
) {
    vorn_check(task);
    task->status_change_callback = callback;
    task->status_change_callback_context = context;
}

void update_executor_task_start(UpdateExecutorTask* task) {
    vorn_check(task);
    vorn_check(vorn_thread_get_state(task->thread) != VornThreadStateRunning);
    vorn_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    vorn_check(task);
    vorn_check(task->thread);
    return vorn_thread_get_state(task->thread) == VornThreadStateRunning;
}

const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task) {
    vorn_check(task);
    // Points into the task itself: the values change while the worker reports, and the pointer is
    // dead once the task is freed.
    return &task->state;
}

// Handles a report in a fixed order: drop it if the task has already failed, update status and
// stage, store the progress, recompute the percentage, then notify. With
// UpdateExecutorTaskStageProgress as the argument, the stored stage, its text and the completed
// points stay as they are and just the progress moves.
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress) {
    vorn_check(task);
    vorn_check(stage < UpdateExecutorTaskStageMAX);
    UpdateExecutorTaskState* state = &task->state;
    // Logged ahead of the error check, so a stage reported after a failure still shows up in the
    // log although it changes nothing else.
    if(stage != UpdateExecutorTaskStageProgress) {
        VORN_LOG_I(TAG, "Stage %d, progress %d", stage, progress);
    }
    /* The first error stands; nothing after it may change what the failure
     * screen shows. */
    if(update_executor_task_stage_is_error(state->stage)) {
        return;
    }

    if(stage != UpdateExecutorTaskStageProgress) {
        // The text has to be built while state->stage still names the stage that failed; the
        // assignment below overwrites it. A failure in FlashWrite (3) at progress 40 gives "Flash
        // write error" and, on a second line, "#[3-40]".
        if(update_executor_task_stage_is_error(stage)) {
            vorn_string_printf(
                state->status,
                "%s\n#[%d-%d]",
                update_task_error_describe(state->stage, state->stage_progress),
                state->stage,
                state->stage_progress
            );
        } else {
            vorn_string_set_str(state->status, update_task_stage_description(stage));
        }
        state->stage = stage;
        // Completed and the error stage fall outside this range and leave the points of the last
        // working stage in place.
        if(stage >= UpdateExecutorTaskStageReadManifest && stage <= UpdateExecutorTaskStageResourcesFileUnpack) {
            state->completed_stages_points = update_task_points_below(state->groups, stage);
        }
    }
    if(stage <= UpdateExecutorTaskStageCompleted) {
        state->stage_progress = progress;
    }

    // The total is 0 until the groups are chosen, and stays 0 when Prepare is the sole group.
    // Reporting 1 then avoids a division by zero.
    if(state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if(stage < UpdateExecutorTaskStageCompleted) {
        // Example with firmware and resources, 28 + 108 = 136 points in total: at 50 in
        // ResourcesFileUnpack the finished stages give 28 + 21 + 14 = 63, the current one 50 * 73
        // / 100 = 36, and 99 * 100 / 136 is 72. Both divisions round down, so the multiplication
        // has to come first.
        uint32_t points = state->completed_stages_points +
                          static_cast<uint32_t>(progress) * update_task_stage_weight(state->stage) / 100u;
        uint32_t overall = points * 100u / state->total_progress_points;
        // The cap covers a progress above 100: with resources alone, 255 in the unpack stage would
        // come out as 204.
        state->overall_progress = static_cast<uint8_t>(overall > 100u ? 100u : overall);
    }

    const char* status = vorn_string_get_cstr(state->status);
    /* The observer first: the callback may hold the worker for seconds. */
    if(update_task_observer) {
        update_task_observer(status, state->stage, state->overall_progress, update_task_observer_context);
    }
    if(task->status_change_callback) {
        task->status_change_callback(
            status, state->stage, state->overall_progress, task->status_change_callback_context
        );
    }
}

void update_executor_task_set_observer(UpdateExecutorTaskProgressCallback observer, void* context) {
    update_task_observer = observer;
    update_task_observer_context = context;
}

/* Whether the manifest names a file of this kind. */
static bool update_task_manifest_has_path(const UpdateManifest* manifest, UpdateManifestPath field) {
    return !vorn_string_empty(updater_manifest_get_path(manifest, field));
}

// A group needs both its session switch and a file named in the manifest; either one missing drops
// all its stages. Prepare is set regardless, so the mask is never 0. Firmware and resources
// together give 2 + 4 + 32 = 38, logged as 0x26.
static uint8_t update_task_select_groups(const UpdaterSessionConfig* session, const UpdateManifest* manifest) {
    uint8_t groups = UpdateExecutorTaskStageGroupPrepare;
    if(session->do_update_u5_firmware && update_task_manifest_has_path(manifest, UpdateManifestPathDfu)) {
        groups |= UpdateExecutorTaskStageGroupFirmware;
    }
    if(session->do_update_917_firmware && update_task_manifest_has_path(manifest, UpdateManifestPath917)) {
        groups |= UpdateExecutorTaskStageGroup917;
    }
    if(session->do_update_917_radio_stack && update_task_manifest_has_path(manifest, UpdateManifestPath917Radio)) {
        groups |= UpdateExecutorTaskStageGroup917Radio;
    }
    if(session->do_update_resources && update_task_manifest_has_path(manifest, UpdateManifestPathResources)) {
        groups |= UpdateExecutorTaskStageGroupResources;
    }
    return groups;
}

/* Reports `checkpoint`, then, when `group` is selected, checks that the
 * manifest's file of that kind exists. */
static bool update_task_check_package_file(
    UpdateExecutorTask* task,
    const UpdateManifest* manifest,
    uint8_t checkpoint,
    UpdateExecutorTaskStageGroup group,
    UpdateManifestPath field
) {
    // Reported before the check, and for unselected groups too. The checkpoint is what a later
    // error report reads: a missing DFU file leaves the progress at 55, which yields "No DFU
    // file".
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, checkpoint);
    if(!(task->state.groups & group)) {
        return true;
    }
    const char* path = vorn_string_get_cstr(updater_manifest_get_path(manifest, field));
    if(!storage_file_exists(task->storage, path)) {
        VORN_LOG_E(TAG, "Package file missing: %s", path);
        return false;
    }
    return true;
}

// On failure this returns false without entering the error stage. The last checkpoint stays in the
// state, and an error stage reported afterwards takes its text from it: a board mismatch stops at
// 5 and reads "HW version mismatch".
bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    vorn_check(task);
    UpdateExecutorTaskState* state = &task->state;
    // Cleared before the first report, which already reads the total: at 0 it takes the branch
    // that does not divide.
    state->stage_progress = 0;
    state->overall_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointTarget);
    if(!vorn_hal_version_check_target_match()) {
        VORN_LOG_E(TAG, "Board is not hardware target %u", VORN_HAL_VERSION_TARGET);
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointPointer);
    VornString* manifest_path = vorn_string_alloc();
    bool ok = update_config_read_pointer_file(task->storage, manifest_path);
    if(ok) {
        /* Missing or unreadable switches count as set; the result only says
         * whether the file could be completed. */
        updater_session_config_load(&task->session_config);
        // Reached only with a readable pointer file; otherwise the progress remains at 15 and the
        // failure counts as a pointer error, not a load error.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointLoad);
        UpdateConfigValidation validation = update_config_load(task->config, vorn_string_get_cstr(manifest_path));
        if(validation != UpdateConfigValidationOK) {
            VORN_LOG_E(TAG, "Manifest rejected: %d", validation);
            ok = false;
        }
    }
    // Freed ahead of the test, so that success and failure share the one release.
    vorn_string_free(manifest_path);
    if(!ok) {
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointManifest);
    const UpdateManifest* manifest = update_config_get_manifest(task->config);
    // A load that was accepted but yields no manifest fails at checkpoint 35, as "Invalid
    // manifest".
    if(!manifest) {
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointGroups);
    // The groups come first because the total is computed from them, and both must be in place
    // before the file checks, which read the groups and report progress against the total.
    state->groups = update_task_select_groups(&task->session_config, manifest);
    state->total_progress_points = update_task_total_points(state->groups);
    VORN_LOG_I(
        TAG,
        "Groups 0x%02X, %lu progress points",
        state->groups,
        static_cast<unsigned long>(state->total_progress_points)
    );

    // The calls run in the order of their checkpoints, and `||` stops at the first missing file,
    // so no later checkpoint can replace the one that names it.
    if(!update_task_check_package_file(
           task, manifest, UpdateTaskCheckpointDfu, UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu
       ) ||
       !update_task_check_package_file(
           task, manifest, UpdateTaskCheckpoint917, UpdateExecutorTaskStageGroup917, UpdateManifestPath917
       ) ||
       !update_task_check_package_file(
           task,
           manifest,
           UpdateTaskCheckpoint917Radio,
           UpdateExecutorTaskStageGroup917Radio,
           UpdateManifestPath917Radio
       ) ||
       !update_task_check_package_file(
           task,
           manifest,
           UpdateTaskCheckpointResources,
           UpdateExecutorTaskStageGroupResources,
           UpdateManifestPathResources
       )) {
        return false;
    }

    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, UpdateTaskCheckpointDone);
    return true;
}

// The task has a single handle, so opening a second file ends access to the first; a caller must
// be done with one before asking for the next. The file stays open on return, until the next call
// or update_executor_task_free closes it.
bool update_executor_task_open_file(UpdateExecutorTask* task, const char* filename) {
    vorn_check(task);
    vorn_check(filename);
    if(storage_file_is_open(task->file)) {
        storage_file_close(task->file);
    }
    VORN_LOG_I(TAG, "Opening file: %s", filename);
    return storage_file_open(task->file, filename, FSAM_READ, FSOM_OPEN_EXISTING);
}
