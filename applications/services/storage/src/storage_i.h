/* The storage service's objects, for the service and its back-ends. */
#pragma once

#include <stdint.h>

#include <storage/storage.h>
#include <storage/storage_data.h>
#include <storage/storages/storage_fs_api.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/message_queue.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

struct File {
    uint32_t file_id; /* the identity of the handle's entry; 0 while it holds none */
    FileType type;
    FS_Error error_id;
    int32_t internal_error_id; /* the file system's own code, informative */
    Storage* storage;
};

#define STORAGE_QUEUE_DEPTH 8
#define STORAGE_PATH_RESERVE 256
/* Bit of shutdown_gate set while the service takes messages. */
#define STORAGE_GATE_OPEN 1u

struct Storage {
    VornMessageQueue* message_queue;
    VornEventFlag* shutdown_gate;
    StorageData storage[ST_MAX];
    VornPubSub* pubsub;
    VornString* path_aliased; /* the current message's path after alias resolution */
    VornString* path_storage; /* the current message's volume path */
    const StorageBackend* backend;
    uint32_t last_file_id;
};

#ifdef __cplusplus
}
#endif
