/* The stages of an update run and the worker body that calls them in order:
 * the DFU file written into the internal flash and verified, the SiWx917
 * radio stack and firmware uploaded with retries at falling line speeds, and
 * the resource files on /ext replaced. Every step reports through
 * update_executor_task_set_progress, so its failures map onto the task's
 * error texts. Everything runs on the worker thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <updater/update_executor/worker/update_task.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The DFU identity a package's file must carry. */
#define UPDATE_TASK_DFU_VENDOR 0x0483u
#define UPDATE_TASK_DFU_PRODUCT 0xDF11u
#define UPDATE_TASK_DFU_DEVICE 0xFFFFu

/* Attempts of each co-processor upload; attempt n runs at speed row n - 1. */
#define UPDATE_TASK_917_ATTEMPTS 3
#define UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT_S 30u
#define UPDATE_TASK_917_FW_INSTALL_TIMEOUT_S 15u

/* Where the resources live, and the manifest of the set installed there. */
#define UPDATE_TASK_RESOURCES_ROOT "/ext"
#define UPDATE_TASK_RESOURCES_MANIFEST "/ext/Manifest"

/* The worker thread's body; `context` is the UpdateExecutorTask. 0 on
 * success, -1 on failure. */
int32_t update_executor_task_worker_general(void* context);

/* The stage steps; true on success. */
bool update_task_write_dfu(UpdateExecutorTask* task);
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image);
bool update_task_handle_resources(UpdateExecutorTask* task);
/* Removes the files and then the folders that "/ext/Manifest" lists;
 * removal errors are logged, never fatal. Without the manifest it does
 * nothing. */
void update_task_cleanup_resources(UpdateExecutorTask* task);

#ifdef __cplusplus
}
#endif
