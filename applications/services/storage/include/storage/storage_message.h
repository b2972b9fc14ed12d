/* The message that carries one call to the storage thread. Arguments and
 * results stay on the caller's stack; the message holds pointers only. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/string.h>
#include <vorn/core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StorageCommandFileOpen = 0,
    StorageCommandFileClose = 1,
    StorageCommandFileRead = 2,
    StorageCommandFileWrite = 3,
    StorageCommandFileSeek = 4,
    StorageCommandFileTell = 5,
    StorageCommandFileTruncate = 6,
    StorageCommandFileSize = 7,
    StorageCommandFileSync = 8,
    StorageCommandFileEof = 9,
    StorageCommandDirOpen = 10,
    StorageCommandDirClose = 11,
    StorageCommandDirRead = 12,
    StorageCommandDirRewind = 13,
    StorageCommandCommonTimestamp = 14,
    StorageCommandCommonStat = 15,
    StorageCommandCommonRemove = 16,
    StorageCommandCommonMkDir = 17,
    StorageCommandCommonFSInfo = 18,
    StorageCommandSDFormat = 19,
    StorageCommandSDMakePartitions = 20,
    StorageCommandSDUnmount = 21,
    StorageCommandSDInfo = 22,
    StorageCommandSDStatus = 23,
    StorageCommandCommonResolvePath = 24,
    StorageCommandSDMount = 25,
    StorageCommandCommonEquivalentPath = 26,
    StorageCommandBackupReadOnly = 27,
    StorageCommandCommonShutdown = 28,
} StorageCommand;

/* A thread_id is the caller's (vorn_thread_get_current_id): the aliases
 * resolve to its application id. */
typedef struct {
    File* file;
    const char* path;
    FS_AccessMode access_mode;
    FS_OpenMode open_mode;
    VornThreadId thread_id;
} SADataFOpen;

typedef struct {
    File* file;
    void* buff;
    uint16_t bytes_to_read;
} SADataFRead;

typedef struct {
    File* file;
    const void* buff;
    uint16_t bytes_to_write;
} SADataFWrite;

typedef struct {
    File* file;
    uint32_t offset;
    bool from_start;
} SADataFSeek;

typedef struct {
    File* file;
} SADataFile;

typedef struct {
    File* file;
    const char* path;
    VornThreadId thread_id;
} SADataDOpen;

typedef struct {
    File* file;
    FileInfo* fileinfo; /* may be NULL */
    char* name;         /* may be NULL */
    uint16_t name_length;
} SADataDRead;

typedef struct {
    const char* path;
    uint32_t* timestamp;
    VornThreadId thread_id;
} SADataCTimestamp;

typedef struct {
    const char* path;
    FileInfo* fileinfo; /* may be NULL */
    VornThreadId thread_id;
} SADataCStat;

typedef struct {
    const char* path;
    VornThreadId thread_id;
} SADataPath;

typedef struct {
    const char* fs_path;
    uint64_t* total_space; /* may be NULL */
    uint64_t* free_space;  /* may be NULL */
    bool* is_read_only;
    VornThreadId thread_id;
} SADataCFSInfo;

typedef struct {
    const char* path;
    SDInfo* info;
    VornThreadId thread_id;
} SADataSDInfo;

typedef struct {
    VornString* path; /* rewritten in place */
    VornThreadId thread_id;
} SADataCResolvePath;

typedef struct {
    const char* path1;
    const char* path2;
    bool check_subdir;
    VornThreadId thread_id;
} SADataCEquivPath;

typedef struct {
    bool readonly;
} SADataReadOnly;

typedef union {
    SADataFOpen fopen;
    SADataFRead fread;
    SADataFWrite fwrite;
    SADataFSeek fseek;
    SADataFile file;
    SADataDOpen dopen;
    SADataDRead dread;
    SADataCTimestamp ctimestamp;
    SADataCStat cstat;
    SADataPath path;
    SADataCFSInfo cfsinfo;
    SADataSDInfo sdinfo;
    SADataCResolvePath cresolvepath;
    SADataCEquivPath cequivpath;
    SADataReadOnly readonly;
} SAData;

typedef union {
    bool bool_value;
    uint16_t uint16_value;
    uint64_t uint64_value;
    FS_Error error_value;
    const char* cstring_value;
} SAReturn;

/* The service sets bit 0 of `lock` when the call is complete. */
typedef struct {
    VornEventFlag* lock;
    StorageCommand command;
    SAData* data;
    SAReturn* return_data;
} StorageMessage;

#define STORAGE_MESSAGE_DONE 1u

/* Carries one command and returns when the service has executed it. Every
 * client function goes through here; other commands may be sent the same
 * way. */
void storage_message_send(Storage* storage, StorageCommand command, SAData* data, SAReturn* return_data);

#ifdef __cplusplus
}
#endif
