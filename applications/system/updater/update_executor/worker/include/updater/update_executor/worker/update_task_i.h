/* UpdateExecutorTask internals shared by the task, its stages and their
 * tests: the object itself, the progress points and the error texts. */
#pragma once

#include <stdint.h>

#include <storage/storage.h>
#include <toolbox/update_lib/update_config.h>
#include <updater/session/session_config.h>
#include <updater/update_executor/worker/update_task.h>
#include <vorn/core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_TASK_WORKER_NAME "UpdateWorker"
#define UPDATE_TASK_WORKER_STACK_SIZE 5120u

struct UpdateExecutorTask {
    UpdateExecutorTaskState state;
    UpdateConfig* config;
    UpdaterSessionConfig session_config;
    VornThread* thread;
    Storage* storage;
    File* file; /* one handle for every package file the task opens */
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_callback_context;
};

/* The sum of the weights of every stage whose group bit is in `groups`. */
uint32_t update_task_total_points(uint8_t groups);

/* The text of an error that happened in `stage` at `progress`: the first row
 * of the error table that matches, else "Unknown error". */
const char* update_task_error_describe(UpdateExecutorTaskStage stage, uint8_t progress);

#ifdef __cplusplus
}
#endif
