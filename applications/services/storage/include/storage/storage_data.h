/* One storage as the service keeps it: its back-end, status, read-only flag,
 * change stamp and the list of handles open on it. Service thread only. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ST_BKP = 0,
    ST_EXT = 1,
    ST_MAX = 2, /* the number of storages; as a lookup result: none */
} StorageType;

typedef enum {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

typedef struct FS_Api FS_Api;

/* One open handle. */
typedef struct StorageFile {
    struct StorageFile* next;
    File* file;
    uint32_t id;               /* the handle's file_id while the entry exists */
    void* file_data;           /* the back-end's object for the handle */
    VornString* path;          /* the normalised resolved path */
    FileType type;             /* FileTypeOpenFile or FileTypeOpenDir */
    FS_AccessMode access_mode; /* 0 for a directory handle */
} StorageFile;

typedef struct StorageData {
    const FS_Api* fs_api;
    void* data; /* the back-end's state for this volume */
    StorageStatus status;
    StorageFile* files; /* newest first */
    uint32_t timestamp; /* seconds of the last change made through this storage */
    bool read_only;
} StorageData;

/* No back-end, not ready, writable, no handles, stamped now. */
void storage_data_init(StorageData* storage);

const char* storage_data_status_text(const StorageData* storage);

/* Records a change made through the storage. */
void storage_data_timestamp(StorageData* storage);
uint32_t storage_data_get_timestamp(const StorageData* storage);

/* Puts an entry for `file` with identity `id` at the front of the list;
 * a directory entry has access mode 0. */
StorageFile* storage_file_list_add(
    StorageData* storage, File* file, uint32_t id, const VornString* path, FileType type, FS_AccessMode access_mode
);
/* The entry of `file` (matched by handle and identity), or NULL. */
StorageFile* storage_file_list_find(const StorageData* storage, const File* file);
/* Whether some entry belongs to the handle object `file`, whatever its identity. */
bool storage_file_list_has_handle(const StorageData* storage, const File* file);
bool storage_file_list_has_id(const StorageData* storage, uint32_t id);
/* Unlinks and frees the entry. */
void storage_file_list_remove(StorageData* storage, StorageFile* entry);

/* Whether an entry holds `path` (normalised) so that it refuses access
 * `access_mode`: only two readers share a path; access 0 meets every entry. */
bool storage_path_already_open(const StorageData* storage, const VornString* path, FS_AccessMode access_mode);

/* The back-end's object for an open handle. */
void* storage_get_storage_file_data(const File* file, const StorageData* storage);
void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage);

#ifdef __cplusplus
}
#endif
