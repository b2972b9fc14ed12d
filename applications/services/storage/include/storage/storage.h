/* The storage service's client API. Every call is carried to the one storage
 * thread, which executes it while the caller sleeps, so the file systems are
 * never entered by two threads at once.
 *
 * Paths are absolute: "/ext..." is the main volume, "/bkp..." the backup
 * volume (read-only once checked); "/data..." and "/assets..." stand for the
 * calling thread's own folders under "/ext/apps_data/<appid>" and
 * "/ext/apps_assets/<appid>". */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/pubsub.h>
#include <vorn/core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

/* The result of every operation; storage_error_get_desc gives its text. */
typedef enum {
    FSE_OK = 0,
    FSE_NOT_READY = 1,
    FSE_EXIST = 2,
    FSE_NOT_EXIST = 3,
    FSE_INVALID_PARAMETER = 4,
    FSE_DENIED = 5,
    FSE_INVALID_NAME = 6,
    FSE_INTERNAL = 7,
    FSE_NOT_IMPLEMENTED = 8,
    FSE_ALREADY_OPEN = 9,
} FS_Error;

typedef enum {
    FSAM_READ = 1,
    FSAM_WRITE = 2,
    FSAM_READ_WRITE = 3,
} FS_AccessMode;

/* Bit flags. */
typedef enum {
    FSOM_OPEN_EXISTING = 1,  /* fail with FSE_NOT_EXIST if missing */
    FSOM_OPEN_ALWAYS = 2,    /* create if missing */
    FSOM_OPEN_APPEND = 4,    /* as FSOM_OPEN_ALWAYS, positioned at the end */
    FSOM_CREATE_NEW = 8,     /* fail with FSE_EXIST if present */
    FSOM_CREATE_ALWAYS = 16, /* create or truncate */
    FSOM_NONBLOCKING = 32,   /* answer FSE_ALREADY_OPEN instead of waiting */
} FS_OpenMode;

typedef enum {
    FileTypeClosed = 0,
    FileTypeOpenDir = 1,
    FileTypeOpenFile = 2,
} FileType;

typedef enum {
    FSF_DIRECTORY = 1,
} FileInfoFlags;

typedef struct {
    uint8_t flags; /* FileInfoFlags */
    uint64_t size;
} FileInfo;

typedef enum {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total;
    uint32_t kb_free;
    uint16_t cluster_size; /* sectors per cluster */
    uint16_t sector_size;
    char label[34];
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;

typedef enum {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

/* Published on storage_get_pubsub each time an open handle is closed. */
typedef struct {
    StorageEventType type;
} StorageEvent;

typedef struct Storage Storage;

/* A handle for one file or one directory, owned by the client. */
typedef struct File File;

bool file_info_is_dir(const FileInfo* file_info);

const char* storage_error_get_desc(FS_Error error_id);

VornPubSub* storage_get_pubsub(Storage* storage);

/* Handles. */
File* storage_file_alloc(Storage* storage);
/* Closes the handle first if it is open. */
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);

/* Files. The handle counts as open from the moment the open is sent, even
 * when it fails: close (or free) it after every open. Without
 * FSOM_NONBLOCKING the open waits while another handle holds the path; two
 * handles share a path only when both only read. */
bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool storage_file_close(File* file);
/* Carried in pieces of at most 65535 bytes; a short count stops the
 * transfer (see storage_file_get_error). */
size_t storage_file_read(File* file, void* buff, size_t to_read);
size_t storage_file_write(File* file, const void* buff, size_t to_write);
/* From the start, or forward from the current position. A file open for
 * writing grows to a position past its end. */
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
/* Cuts the file at the current position. */
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
bool storage_file_eof(File* file);

/* Directories. The open always waits while another handle holds the path. */
bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
/* The next entry; `fileinfo` and `name` may be NULL, the name is cut to
 * name_length bytes with its zero. False with FSE_NOT_EXIST after the
 * last entry. */
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);

/* Paths. */
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
/* A file or an empty directory; FSE_ALREADY_OPEN while a handle holds it. */
FS_Error storage_common_remove(Storage* storage, const char* path);
/* One level; FSE_EXIST if present. */
FS_Error storage_common_mkdir(Storage* storage, const char* path);
bool storage_file_exists(Storage* storage, const char* path);
/* The size and the free space of the volume holding `fs_path`, in bytes;
 * either pointer may be NULL. */
FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space, uint64_t* free_space);
/* The volume holding `path`: its type, label, space and cluster size. */
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
/* storage_common_mkdir gave FSE_OK or FSE_EXIST. */
bool storage_simply_mkdir(Storage* storage, const char* path);
/* Every missing directory of `path`, `path` included. */
bool storage_simply_mkpath(Storage* storage, const char* path);
/* The first name of the form <filename>, <filename>1, <filename>2, ... that
 * with `fileextension` is not taken in `dirname`. */
void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    VornString* nextfilename,
    uint8_t max_len
);

/* Syncs every file open for writing and stops the service: every later call
 * blocks for ever. */
void storage_common_shutdown(Storage* storage);

#ifdef __cplusplus
}
#endif
