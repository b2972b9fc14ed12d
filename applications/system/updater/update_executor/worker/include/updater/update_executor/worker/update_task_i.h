/* UpdateExecutorTask internals shared by the task, its stages and their
 * tests: the object itself, the progress points and the error texts. */
#pragma once

#include <stdint.h>

#include <storage/storage.h>
#include <toolbox/tar/tar_archive.h>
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

/* The resources stage's check before its cleanup removes anything: the
 * archive (open for reading) walked as the unpack reads it into /ext
 * (tar_archive_walk), touching neither the pointer file, the session file
 * nor `package_folder`, and its space against the free space the cleanup
 * leaves. False, logged, at the first fault. */
bool update_task_check_resources(Storage* storage, TarArchive* archive, const char* package_folder);

#ifdef __cplusplus
}
#endif
