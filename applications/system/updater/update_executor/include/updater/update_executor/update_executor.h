/* The update executor service: starts the update task at boot and shows
 * its progress and result on both displays (install, failure, success and
 * restart screens), following the task's progress reports. */
#pragma once

#include <stdint.h>

#include <updater/update_executor/worker/update_task.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UpdateExecutor UpdateExecutor;

/* The service thread body: builds the executor (which starts the update)
 * and runs its idle event loop until the device restarts. */
int32_t update_executor_srv(void* arg);

/* Opens "gui" and "storage", builds the install screen and starts the
 * update task with the executor as its progress callback. */
UpdateExecutor* update_executor_alloc(void);
/* Leaves the current screen, frees the containers, then frees the task
 * (joining its worker) and closes the records. */
void update_executor_free(UpdateExecutor* executor);

/* The task's progress callback (on the worker thread): switches to the
 * screen the report asks for and updates it. The completion report holds
 * the worker on the success screen for 2500 ms and on the restart screen
 * for 3000 ms. */
void update_executor_task_on_progress(
    const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void* context
);

#ifdef __cplusplus
}
#endif
