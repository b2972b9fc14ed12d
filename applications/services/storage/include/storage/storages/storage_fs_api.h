/* The seam between the storage service and a storage back-end: the table of
 * operations on one volume, and the back-end's hooks for the service's
 * start-up and for laying out the whole medium.
 *
 * Every operation runs on the storage thread and receives the storage it
 * serves. Paths handed to it are volume paths: the back-end's prefix
 * followed by the path after the storage name. Handle operations set the
 * handle's error_id and, where the file system answers, internal_error_id. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <storage/storage.h>
#include <storage/storage_data.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    bool (*open)(StorageData* storage, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
    bool (*close)(StorageData* storage, File* file);
    uint32_t (*read)(StorageData* storage, File* file, void* buff, uint32_t bytes_to_read);
    uint32_t (*write)(StorageData* storage, File* file, const void* buff, uint32_t bytes_to_write);
    bool (*seek)(StorageData* storage, File* file, uint32_t offset, bool from_start);
    uint64_t (*tell)(StorageData* storage, File* file);
    bool (*truncate)(StorageData* storage, File* file);
    uint64_t (*size)(StorageData* storage, File* file);
    bool (*sync)(StorageData* storage, File* file);
    bool (*eof)(StorageData* storage, File* file);
} FS_File_Api;

typedef struct {
    bool (*open)(StorageData* storage, File* file, const char* path);
    bool (*close)(StorageData* storage, File* file);
    bool (*read)(StorageData* storage, File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
    bool (*rewind)(StorageData* storage, File* file);
} FS_Dir_Api;

typedef struct {
    FS_Error (*stat)(StorageData* storage, const char* path, FileInfo* fileinfo);
    FS_Error (*remove)(StorageData* storage, const char* path);
    FS_Error (*mkdir)(StorageData* storage, const char* path);
    FS_Error (*fs_info)(StorageData* storage, const char* fs_path, uint64_t* total_space, uint64_t* free_space);
    /* Whether two paths name the same entry, letters compared as the file
     * system folds them. */
    bool (*equivalent_path)(const char* path1, const char* path2);
} FS_Common_Api;

typedef struct {
    /* Mount sets the status to StorageStatusOK on success, unmount to
     * StorageStatusNotReady. */
    FS_Error (*mount)(StorageData* storage);
    FS_Error (*unmount)(StorageData* storage);
    FS_Error (*format)(StorageData* storage);
    FS_Error (*info)(StorageData* storage, SDInfo* info);
    /* The volume's path prefix, such as "1:/". */
    const char* (*prefix)(StorageData* storage);
} FS_Storage_Api;

struct FS_Api {
    FS_File_Api file;
    FS_Dir_Api dir;
    FS_Common_Api common;
    FS_Storage_Api storage;
};

/* A back-end as the service thread uses it. */
typedef struct {
    /* Sets storage->fs_api and storage->data. Called for ST_BKP (unit 0),
     * then ST_EXT (unit 1). */
    void (*init)(StorageData* storage, size_t logical_unit_number);
    /* Brings the volumes up, on the storage thread, before the service is
     * published. */
    void (*start)(Storage* app);
    /* Lays out and formats the whole medium. */
    FS_Error (*make_partitions)(void);
} StorageBackend;

#ifdef __cplusplus
}
#endif
