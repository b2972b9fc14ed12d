#include "storages/storage_fatfs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "storage_i.h"
#include <fatfs/fatfs_unicode.h>
#include <storage/storages/storage_fs_api.h>
#include <vorn/core/check.h>
#include <vorn/core/log.h>

#define TAG "StorageExt"

/* The work area of formatting and partitioning. */
#define STORAGE_FATFS_WORK_SIZE 512u
#define STORAGE_FATFS_LABEL "Vantrel SD"

FS_Error storage_fatfs_parse_error(FRESULT result) {
    switch(result) {
    case FR_OK:
        return FSE_OK;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_DENIED:
    case FR_WRITE_PROTECTED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    default:
        return FSE_INTERNAL;
    }
}

static StorageFatfsData* storage_fatfs_data(StorageData* storage) {
    return static_cast<StorageFatfsData*>(storage->data);
}

/* Records the library's answer in the handle; true when it was FR_OK. */
static bool storage_fatfs_set_result(File* file, FRESULT result) {
    file->internal_error_id = result;
    file->error_id = storage_fatfs_parse_error(result);
    return file->error_id == FSE_OK;
}

static FIL* storage_fatfs_fil(StorageData* storage, File* file) {
    return static_cast<FIL*>(storage_get_storage_file_data(file, storage));
}

static DIR* storage_fatfs_dir(StorageData* storage, File* file) {
    return static_cast<DIR*>(storage_get_storage_file_data(file, storage));
}

static void storage_fatfs_fill_info(const FILINFO* fno, FileInfo* fileinfo) {
    fileinfo->size = fno->fsize;
    fileinfo->flags = (fno->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
}

/* Files */

static bool storage_fatfs_file_open(
    StorageData* storage, File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode
) {
    uint8_t mode = 0;
    if(access_mode & FSAM_READ) {
        mode |= FA_READ;
    }
    if(access_mode & FSAM_WRITE) {
        mode |= FA_WRITE;
    }
    if(open_mode & FSOM_OPEN_ALWAYS) {
        mode |= FA_OPEN_ALWAYS;
    }
    if(open_mode & FSOM_OPEN_APPEND) {
        mode |= FA_OPEN_APPEND;
    }
    if(open_mode & FSOM_CREATE_NEW) {
        mode |= FA_CREATE_NEW;
    }
    if(open_mode & FSOM_CREATE_ALWAYS) {
        mode |= FA_CREATE_ALWAYS;
    }
    /* Attached even when the open fails: the close frees it. */
    FIL* fil = static_cast<FIL*>(malloc(sizeof(FIL)));
    storage_set_storage_file_data(file, fil, storage);
    return storage_fatfs_set_result(file, f_open(fil, path, mode));
}

static bool storage_fatfs_file_close(StorageData* storage, File* file) {
    FIL* fil = storage_fatfs_fil(storage, file);
    bool result = storage_fatfs_set_result(file, f_close(fil));
    free(fil);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

static uint32_t storage_fatfs_file_read(StorageData* storage, File* file, void* buff, uint32_t bytes_to_read) {
    uint32_t bytes_read = 0;
    storage_fatfs_set_result(file, f_read(storage_fatfs_fil(storage, file), buff, bytes_to_read, &bytes_read));
    return bytes_read;
}

static uint32_t storage_fatfs_file_write(StorageData* storage, File* file, const void* buff, uint32_t bytes_to_write) {
    uint32_t bytes_written = 0;
    storage_fatfs_set_result(file, f_write(storage_fatfs_fil(storage, file), buff, bytes_to_write, &bytes_written));
    return bytes_written;
}

static bool storage_fatfs_file_seek(StorageData* storage, File* file, uint32_t offset, bool from_start) {
    FIL* fil = storage_fatfs_fil(storage, file);
    FSIZE_t position = from_start ? offset : f_tell(fil) + offset;
    return storage_fatfs_set_result(file, f_lseek(fil, position));
}

static uint64_t storage_fatfs_file_tell(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    return f_tell(storage_fatfs_fil(storage, file));
}

static bool storage_fatfs_file_truncate(StorageData* storage, File* file) {
    return storage_fatfs_set_result(file, f_truncate(storage_fatfs_fil(storage, file)));
}

static uint64_t storage_fatfs_file_size(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    return f_size(storage_fatfs_fil(storage, file));
}

static bool storage_fatfs_file_sync(StorageData* storage, File* file) {
    return storage_fatfs_set_result(file, f_sync(storage_fatfs_fil(storage, file)));
}

static bool storage_fatfs_file_eof(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    file->internal_error_id = 0;
    return f_eof(storage_fatfs_fil(storage, file));
}

/* Directories */

static bool storage_fatfs_dir_open(StorageData* storage, File* file, const char* path) {
    DIR* dir = static_cast<DIR*>(malloc(sizeof(DIR)));
    storage_set_storage_file_data(file, dir, storage);
    return storage_fatfs_set_result(file, f_opendir(dir, path));
}

static bool storage_fatfs_dir_close(StorageData* storage, File* file) {
    DIR* dir = storage_fatfs_dir(storage, file);
    bool result = storage_fatfs_set_result(file, f_closedir(dir));
    free(dir);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

static bool
storage_fatfs_dir_read(StorageData* storage, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    FILINFO fno;
    memset(&fno, 0, sizeof(fno));
    storage_fatfs_set_result(file, f_readdir(storage_fatfs_dir(storage, file), &fno));
    if(fileinfo) {
        storage_fatfs_fill_info(&fno, fileinfo);
    }
    if(name && name_length > 0) {
        size_t length = 0;
        while(length + 1u < name_length && fno.fname[length]) {
            length++;
        }
        memcpy(name, fno.fname, length);
        name[length] = '\0';
    }
    if(file->error_id == FSE_OK && fno.fname[0] == '\0') {
        file->error_id = FSE_NOT_EXIST;
    }
    return file->error_id == FSE_OK;
}

static bool storage_fatfs_dir_rewind(StorageData* storage, File* file) {
    return storage_fatfs_set_result(file, f_readdir(storage_fatfs_dir(storage, file), NULL));
}

/* Common */

static FS_Error storage_fatfs_common_stat(StorageData* storage, const char* path, FileInfo* fileinfo) {
    (void)storage;
    FILINFO fno;
    memset(&fno, 0, sizeof(fno));
    FRESULT result = f_stat(path, &fno);
    if(fileinfo && result == FR_OK) {
        storage_fatfs_fill_info(&fno, fileinfo);
    }
    return storage_fatfs_parse_error(result);
}

static FS_Error storage_fatfs_common_remove(StorageData* storage, const char* path) {
    (void)storage;
    return storage_fatfs_parse_error(f_unlink(path));
}

static FS_Error storage_fatfs_common_mkdir(StorageData* storage, const char* path) {
    (void)storage;
    return storage_fatfs_parse_error(f_mkdir(path));
}

/* Space in bytes, in 64 bits: a volume may hold more than 4 GiB. */
static FS_Error
storage_fatfs_common_fs_info(StorageData* storage, const char* fs_path, uint64_t* total_space, uint64_t* free_space) {
    (void)fs_path;
    uint32_t free_clusters = 0;
    FATFS* fs = NULL;
    FRESULT result = f_getfree(storage_fatfs_data(storage)->path, &free_clusters, &fs);
    if(result == FR_OK) {
        uint64_t cluster_bytes = static_cast<uint64_t>(fs->csize) * FF_SECTOR_SIZE;
        if(total_space) {
            *total_space = static_cast<uint64_t>(fs->n_fatent - 2) * cluster_bytes;
        }
        if(free_space) {
            *free_space = static_cast<uint64_t>(free_clusters) * cluster_bytes;
        }
    }
    return storage_fatfs_parse_error(result);
}

/* The library's case folding of one character. */
static uint32_t storage_fatfs_fold(uint32_t c) {
    return c < 0x10000 ? fatfs_wtoupper(static_cast<uint16_t>(c)) : c;
}

static bool storage_fatfs_common_equivalent_path(const char* path1, const char* path2) {
    const char* a = path1;
    const char* b = path2;
    while(*a && *b) {
        uint32_t ca = fatfs_utf8_next(&a);
        uint32_t cb = fatfs_utf8_next(&b);
        if(ca == 0xFFFFFFFFu || cb == 0xFFFFFFFFu) {
            /* Not text the library would accept: only the same bytes match. */
            return strcmp(path1, path2) == 0;
        }
        if(storage_fatfs_fold(ca) != storage_fatfs_fold(cb)) {
            return false;
        }
    }
    return *a == *b;
}

/* Volume */

static FS_Error storage_fatfs_mount(StorageData* storage) {
    StorageFatfsData* data = storage_fatfs_data(storage);
    FS_Error error = storage_fatfs_parse_error(f_mount(data->fs, data->path, 1));
    if(data->fs->check_note) {
        VORN_LOG_E(
            TAG, "Volume %s %s: %s", data->path, error == FSE_OK ? "mounted read-only" : "refused", data->fs->check_note
        );
    }
    if(error == FSE_OK) {
        storage->status = StorageStatusOK;
    }
    return error;
}

static FS_Error storage_fatfs_unmount(StorageData* storage) {
    FS_Error error = storage_fatfs_parse_error(f_mount(NULL, storage_fatfs_data(storage)->path, 0));
    if(error == FSE_OK) {
        storage->status = StorageStatusNotReady;
    }
    return error;
}

void storage_fatfs_forget_mount(StorageData* storage) {
    /* Type 0 is the library's "not mounted". */
    storage_fatfs_data(storage)->fs->fs_type = 0;
}

/* Formats, labels and mounts the volume, the status following each step:
 * not accessible while the volume is rewritten, then no file system until
 * it is labelled, not mounted until it is mounted again. */
static FS_Error storage_fatfs_format(StorageData* storage) {
    StorageFatfsData* data = storage_fatfs_data(storage);
    storage->status = StorageStatusNotAccessible;
    void* work = malloc(STORAGE_FATFS_WORK_SIZE);
    FRESULT result = f_mkfs(data->path, FM_ANY, 0, work, STORAGE_FATFS_WORK_SIZE);
    free(work);
    if(result != FR_OK) {
        return storage_fatfs_parse_error(result);
    }
    storage->status = StorageStatusNoFS;
    char label[4 + sizeof(STORAGE_FATFS_LABEL)];
    snprintf(label, sizeof(label), "%c:%s", data->path[0], STORAGE_FATFS_LABEL);
    result = f_setlabel(label);
    if(result != FR_OK) {
        return storage_fatfs_parse_error(result);
    }
    storage->status = StorageStatusNotMounted;
    result = f_mount(data->fs, data->path, 1);
    if(result != FR_OK) {
        return storage_fatfs_parse_error(result);
    }
    storage->status = StorageStatusOK;
    return FSE_OK;
}

static SDFsType storage_fatfs_fs_type(uint8_t fs_type) {
    switch(fs_type) {
    case FS_FAT12:
        return FST_FAT12;
    case FS_FAT16:
        return FST_FAT16;
    case FS_FAT32:
        return FST_FAT32;
    case FS_EXFAT:
        return FST_EXFAT;
    default:
        return FST_UNKNOWN;
    }
}

/* The volume's part of the information: type, label and space. */
static FS_Error storage_fatfs_info(StorageData* storage, SDInfo* info) {
    StorageFatfsData* data = storage_fatfs_data(storage);
    memset(info, 0, sizeof(SDInfo));
    FRESULT result = f_getlabel(data->path, info->label, NULL);
    if(result == FR_OK) {
        uint32_t free_clusters = 0;
        FATFS* fs = NULL;
        result = f_getfree(data->path, &free_clusters, &fs);
        if(result == FR_OK) {
            uint32_t sectors = (fs->n_fatent - 2) * fs->csize;
            uint32_t free_sectors = free_clusters * fs->csize;
            info->fs_type = storage_fatfs_fs_type(fs->fs_type);
            info->kb_total = sectors / 1024 * 512;
            info->kb_free = free_sectors / 1024 * 512;
            info->cluster_size = static_cast<uint16_t>(fs->csize);
            info->sector_size = FF_SECTOR_SIZE;
        }
    }
    return storage_fatfs_parse_error(result);
}

static const char* storage_fatfs_prefix(StorageData* storage) {
    return storage_fatfs_data(storage)->path;
}

static const FS_Api storage_fatfs_api = {
    .file =
        {
            .open = storage_fatfs_file_open,
            .close = storage_fatfs_file_close,
            .read = storage_fatfs_file_read,
            .write = storage_fatfs_file_write,
            .seek = storage_fatfs_file_seek,
            .tell = storage_fatfs_file_tell,
            .truncate = storage_fatfs_file_truncate,
            .size = storage_fatfs_file_size,
            .sync = storage_fatfs_file_sync,
            .eof = storage_fatfs_file_eof,
        },
    .dir =
        {
            .open = storage_fatfs_dir_open,
            .close = storage_fatfs_dir_close,
            .read = storage_fatfs_dir_read,
            .rewind = storage_fatfs_dir_rewind,
        },
    .common =
        {
            .stat = storage_fatfs_common_stat,
            .remove = storage_fatfs_common_remove,
            .mkdir = storage_fatfs_common_mkdir,
            .fs_info = storage_fatfs_common_fs_info,
            .equivalent_path = storage_fatfs_common_equivalent_path,
        },
    .storage =
        {
            .mount = storage_fatfs_mount,
            .unmount = storage_fatfs_unmount,
            .format = storage_fatfs_format,
            .info = storage_fatfs_info,
            .prefix = storage_fatfs_prefix,
        },
};

void storage_fatfs_init(StorageData* storage, const FatfsDiskDriver* driver, size_t logical_unit_number) {
    vorn_check(storage && driver);
    StorageFatfsData* data = static_cast<StorageFatfsData*>(malloc(sizeof(StorageFatfsData)));
    data->fs = static_cast<FATFS*>(malloc(sizeof(FATFS)));
    vorn_check(fatfs_link_driver(driver, data->path, static_cast<uint8_t>(logical_unit_number)) == 0);
    storage->data = data;
    storage->fs_api = &storage_fatfs_api;
}

FS_Error storage_fatfs_make_partitions(void (*layout)(uint32_t total_sectors, uint32_t szt[4])) {
    vorn_check(layout);
    uint32_t total_sectors = 0;
    DRESULT disk_result = disk_ioctl(0, GET_SECTOR_COUNT, &total_sectors);
    if(disk_result != RES_OK) {
        VORN_LOG_E(TAG, "disk_ioctl failed: %d", (int)disk_result);
        return FSE_INTERNAL;
    }
    uint32_t szt[4];
    layout(total_sectors, szt);
    void* work = malloc(STORAGE_FATFS_WORK_SIZE);
    FRESULT result = f_fdisk(0, szt, work);
    if(result != FR_OK) {
        VORN_LOG_E(TAG, "f_fdisk failed: %d", (int)result);
    } else {
        static const char* const volumes[] = {"0:/", "1:/"};
        for(const char* volume : volumes) {
            result = f_mkfs(volume, FM_EXFAT, 0, work, STORAGE_FATFS_WORK_SIZE);
            if(result != FR_OK) {
                VORN_LOG_E(TAG, "f_mkfs \"%s\" failed: %d", volume, (int)result);
                break;
            }
        }
    }
    free(work);
    return storage_fatfs_parse_error(result);
}
