/* Execution of the storage service's messages, on the storage thread. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <storage/storage_message.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Executes one message, then sets bit 0 of its lock. */
void storage_process_message(Storage* app, StorageMessage* message);

/* The space of the storage that `path` (already resolved) names; for the
 * service's own start-up. `is_read_only` must be given. */
FS_Error storage_process_common_fs_info(
    Storage* app, const VornString* path, uint64_t* total_space, uint64_t* free_space, bool* is_read_only
);

#ifdef __cplusplus
}
#endif
