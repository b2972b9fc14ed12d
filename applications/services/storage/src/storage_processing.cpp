#include "storage_processing.h"

#include <string.h>

#include "storage_i.h"
#include "storage_path.h"
#include <storage/storage_data.h>
#include <storage/storages/storage_fs_api.h>
#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/log.h>
#include <vorn/core/pubsub.h>
#include <vorn/core/thread.h>

#define TAG "StorageProcessing"

#define STORAGE_APPS_DATA_FOLDER STORAGE_EXT_PATH_PREFIX "/apps_data"
#define STORAGE_APPS_ASSETS_FOLDER STORAGE_EXT_PATH_PREFIX "/apps_assets"

/* Storage lookup */

/* The storage a resolved path names, if it is mounted. */
static FS_Error storage_get_data(Storage* app, const VornString* path, StorageType* type) {
    *type = storage_get_type_by_path(path);
    if(*type == ST_MAX) {
        return FSE_INVALID_NAME;
    }
    if(app->storage[*type].status != StorageStatusOK) {
        return FSE_NOT_READY;
    }
    return FSE_OK;
}

/* The back-end's prefix and the resolved path after the storage name, in
 * path_storage: /ext/a/b.txt becomes 1://a/b.txt, /ext becomes 1:/. */
static const char* cstr_storage_path(Storage* app, StorageType type, const VornString* path) {
    if(type >= ST_MAX) {
        vorn_crash("Invalid storage type");
    }
    StorageData* storage = &app->storage[type];
    vorn_string_set_str(app->path_storage, storage->fs_api->storage.prefix(storage));
    vorn_string_cat_str(app->path_storage, vorn_string_get_cstr(path) + 4);
    return vorn_string_get_cstr(app->path_storage);
}

/* The storage holding the handle's entry of the given kind; otherwise the
 * handle's error_id becomes FSE_INVALID_PARAMETER and the answer is NULL.
 * A file operation never reaches a directory's object, nor the reverse. */
static StorageData* get_storage_by_file(Storage* app, File* file, FileType kind) {
    vorn_check(file);
    for(size_t type = 0; type < ST_MAX; type++) {
        const StorageFile* found = storage_file_list_find(&app->storage[type], file);
        if(found) {
            if(found->type != kind) {
                break;
            }
            return &app->storage[type];
        }
    }
    file->error_id = FSE_INVALID_PARAMETER;
    return NULL;
}

/* A fresh entry identity: never 0 and never one still held, so a handle
 * whose entry is gone can never match another's. */
static uint32_t storage_next_file_id(Storage* app) {
    bool in_use;
    do {
        app->last_file_id++;
        in_use = app->last_file_id == 0;
        for(size_t type = 0; type < ST_MAX && !in_use; type++) {
            in_use = storage_file_list_has_id(&app->storage[type], app->last_file_id);
        }
    } while(in_use);
    return app->last_file_id;
}

/* Opening a handle that still holds an entry would strand that entry. */
static void storage_check_no_entry(Storage* app, const File* file) {
    for(size_t type = 0; type < ST_MAX; type++) {
        vorn_check(!storage_file_list_has_handle(&app->storage[type], file));
    }
}

/* Paths */

static FS_Error storage_process_common_stat(Storage* app, const VornString* path, FileInfo* fileinfo) {
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error == FSE_OK) {
        StorageData* storage = &app->storage[type];
        error = storage->fs_api->common.stat(storage, cstr_storage_path(app, type, path), fileinfo);
    }
    return error;
}

static FS_Error storage_process_common_mkdir(Storage* app, const VornString* path) {
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error == FSE_OK) {
        StorageData* storage = &app->storage[type];
        if(storage->read_only) {
            error = FSE_DENIED;
        } else {
            storage_data_timestamp(storage);
            error = storage->fs_api->common.mkdir(storage, cstr_storage_path(app, type, path));
        }
    }
    return error;
}

/* Puts the calling application's folder in place of "/data" or "/assets".
 * The test is a plain prefix test. */
static void storage_process_alias(Storage* app, VornString* path, VornThreadId thread_id, bool create_folders) {
    const char* appid = vorn_thread_get_appid(thread_id);
    if(vorn_string_start_with_str(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        VornString* folder = vorn_string_alloc_printf("%s/%s", STORAGE_APPS_DATA_FOLDER, appid);
        if(create_folders && storage_process_common_stat(app, folder, NULL) != FSE_OK) {
            VornString* parent = vorn_string_alloc_set_str(STORAGE_APPS_DATA_FOLDER);
            storage_process_common_mkdir(app, parent);
            storage_process_common_mkdir(app, folder);
            vorn_string_free(parent);
        }
        vorn_string_replace_at(path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX), vorn_string_get_cstr(folder));
        vorn_string_free(folder);
    } else if(vorn_string_start_with_str(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        VornString* folder = vorn_string_alloc_printf("%s/%s", STORAGE_APPS_ASSETS_FOLDER, appid);
        vorn_string_replace_at(path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX), vorn_string_get_cstr(folder));
        vorn_string_free(folder);
    }
}

/* The message's path with aliases resolved, in path_aliased. */
static const VornString* storage_resolve(Storage* app, const char* path, VornThreadId thread_id, bool create_folders) {
    vorn_check(path);
    vorn_string_set_str(app->path_aliased, path);
    storage_process_alias(app, app->path_aliased, thread_id, create_folders);
    return app->path_aliased;
}

/* Files */

/* Whether an open may change the volume: write access, or a mode that
 * creates or truncates. */
static bool storage_open_may_change(FS_AccessMode access_mode, FS_OpenMode open_mode) {
    const unsigned changing = FSOM_OPEN_ALWAYS | FSOM_OPEN_APPEND | FSOM_CREATE_NEW | FSOM_CREATE_ALWAYS;
    return (access_mode & FSAM_WRITE) || (open_mode & changing);
}

/* Checks and records the open, then hands it to the back-end. The entry
 * is made before the back-end opens and stays when it fails, until the
 * handle is closed. */
static bool storage_process_open(
    Storage* app, File* file, const VornString* path, FileType kind, FS_AccessMode access_mode, FS_OpenMode open_mode
) {
    vorn_check(file);
    storage_check_no_entry(app, file);
    file->file_id = 0;
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error != FSE_OK) {
        file->error_id = error;
        return false;
    }
    StorageData* storage = &app->storage[type];
    VornString* normalised = vorn_string_alloc();
    storage_path_normalise(path, normalised);
    if(kind == FileTypeOpenDir) {
        access_mode = (FS_AccessMode)0;
    }
    if(storage_path_already_open(storage, normalised, access_mode)) {
        error = FSE_ALREADY_OPEN;
    } else if(kind == FileTypeOpenFile && storage_open_may_change(access_mode, open_mode)) {
        if(storage->read_only) {
            error = FSE_DENIED;
        } else {
            storage_data_timestamp(storage);
        }
    }
    bool result = false;
    if(error == FSE_OK) {
        StorageFile* entry =
            storage_file_list_add(storage, file, storage_next_file_id(app), normalised, kind, access_mode);
        file->file_id = entry->id;
        const char* volume_path = cstr_storage_path(app, type, path);
        if(kind == FileTypeOpenDir) {
            result = storage->fs_api->dir.open(storage, file, volume_path);
        } else {
            result = storage->fs_api->file.open(storage, file, volume_path, access_mode, open_mode);
        }
    } else {
        file->error_id = error;
    }
    vorn_string_free(normalised);
    return result;
}

/* Closes in the back-end, removes the entry whatever the back-end said,
 * and tells the subscribers. */
static bool storage_do_close(Storage* app, File* file) {
    StorageFile* entry = NULL;
    StorageData* storage = NULL;
    for(size_t type = 0; type < ST_MAX && !entry; type++) {
        entry = storage_file_list_find(&app->storage[type], file);
        storage = &app->storage[type];
    }
    if(!entry) {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    StorageEvent event;
    bool result;
    if(entry->type == FileTypeOpenDir) {
        result = storage->fs_api->dir.close(storage, file);
        event.type = StorageEventTypeDirClose;
    } else {
        result = storage->fs_api->file.close(storage, file);
        event.type = StorageEventTypeFileClose;
    }
    storage_file_list_remove(storage, entry);
    file->file_id = 0;
    vorn_pubsub_publish(app->pubsub, &event);
    file->type = FileTypeClosed;
    return result;
}

static uint16_t storage_process_file_read(Storage* app, const SADataFRead* data) {
    StorageData* storage = get_storage_by_file(app, data->file, FileTypeOpenFile);
    if(!storage) {
        return 0;
    }
    return static_cast<uint16_t>(storage->fs_api->file.read(storage, data->file, data->buff, data->bytes_to_read));
}

/* The storage of a file handle about to change its file, or NULL with the
 * error set. */
static StorageData* storage_get_writable_by_file(Storage* app, File* file) {
    StorageData* storage = get_storage_by_file(app, file, FileTypeOpenFile);
    if(!storage) {
        return NULL;
    }
    if(storage->read_only) {
        file->error_id = FSE_DENIED;
        return NULL;
    }
    storage_data_timestamp(storage);
    return storage;
}

static uint16_t storage_process_file_write(Storage* app, const SADataFWrite* data) {
    StorageData* storage = storage_get_writable_by_file(app, data->file);
    if(!storage) {
        return 0;
    }
    return static_cast<uint16_t>(storage->fs_api->file.write(storage, data->file, data->buff, data->bytes_to_write));
}

static bool storage_process_file_sync(Storage* app, File* file) {
    StorageData* storage = storage_get_writable_by_file(app, file);
    return storage ? storage->fs_api->file.sync(storage, file) : false;
}

static bool storage_process_file_truncate(Storage* app, File* file) {
    StorageData* storage = storage_get_writable_by_file(app, file);
    return storage ? storage->fs_api->file.truncate(storage, file) : false;
}

static void storage_process_file_command(Storage* app, StorageCommand command, SAData* data, SAReturn* ret) {
    /* Every handle command's data starts with the handle. */
    File* file = data->file.file;
    StorageData* storage = get_storage_by_file(app, file, FileTypeOpenFile);
    switch(command) {
    case StorageCommandFileSeek:
        ret->bool_value =
            storage ? storage->fs_api->file.seek(storage, file, data->fseek.offset, data->fseek.from_start) : false;
        break;
    case StorageCommandFileTell:
        ret->uint64_value = storage ? storage->fs_api->file.tell(storage, file) : 0;
        break;
    case StorageCommandFileSize:
        ret->uint64_value = storage ? storage->fs_api->file.size(storage, file) : 0;
        break;
    case StorageCommandFileEof:
        ret->bool_value = storage ? storage->fs_api->file.eof(storage, file) : false;
        break;
    default:
        vorn_crash("Not a file command");
    }
}

/* Directories */

static bool storage_process_dir_read(Storage* app, const SADataDRead* data) {
    StorageData* storage = get_storage_by_file(app, data->file, FileTypeOpenDir);
    if(!storage) {
        return false;
    }
    return storage->fs_api->dir.read(storage, data->file, data->fileinfo, data->name, data->name_length);
}

static bool storage_process_dir_rewind(Storage* app, File* file) {
    StorageData* storage = get_storage_by_file(app, file, FileTypeOpenDir);
    return storage ? storage->fs_api->dir.rewind(storage, file) : false;
}

/* Common */

static FS_Error storage_process_common_timestamp(Storage* app, const VornString* path, uint32_t* timestamp) {
    vorn_check(timestamp);
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error == FSE_OK) {
        *timestamp = storage_data_get_timestamp(&app->storage[type]);
    }
    return error;
}

static FS_Error storage_process_common_remove(Storage* app, const VornString* path) {
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error != FSE_OK) {
        return error;
    }
    StorageData* storage = &app->storage[type];
    VornString* normalised = vorn_string_alloc();
    storage_path_normalise(path, normalised);
    if(storage_path_already_open(storage, normalised, (FS_AccessMode)0)) {
        error = FSE_ALREADY_OPEN;
    } else if(storage->read_only) {
        error = FSE_DENIED;
    } else {
        storage_data_timestamp(storage);
        error = storage->fs_api->common.remove(storage, cstr_storage_path(app, type, path));
    }
    vorn_string_free(normalised);
    return error;
}

FS_Error storage_process_common_fs_info(
    Storage* app, const VornString* path, uint64_t* total_space, uint64_t* free_space, bool* is_read_only
) {
    vorn_check(app && path && is_read_only);
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error == FSE_OK) {
        StorageData* storage = &app->storage[type];
        *is_read_only = storage->read_only;
        error = storage->fs_api->common.fs_info(storage, cstr_storage_path(app, type, path), total_space, free_space);
    }
    return error;
}

static void storage_strip_trailing_separators(VornString* path) {
    size_t size = vorn_string_size(path);
    while(size > 0 && vorn_string_get_char(path, size - 1) == '/') {
        size--;
    }
    vorn_string_left(path, size);
}

/* Whether two paths name the same entry, or with check_subdir whether the
 * second lies in the first (or is it). */
static bool storage_process_common_equivalent_path(Storage* app, const SADataCEquivPath* data) {
    vorn_check(data->path1 && data->path2);
    VornString* path1 = vorn_string_alloc_set_str(data->path1);
    VornString* path2 = vorn_string_alloc_set_str(data->path2);
    storage_strip_trailing_separators(path1);
    storage_strip_trailing_separators(path2);
    storage_process_alias(app, path1, data->thread_id, false);
    storage_process_alias(app, path2, data->thread_id, false);
    if(data->check_subdir) {
        vorn_string_push_back(path1, '/');
        vorn_string_push_back(path2, '/');
        vorn_string_left(path2, vorn_string_size(path1));
    }
    StorageType type1 = storage_get_type_by_path(path1);
    StorageType type2 = storage_get_type_by_path(path2);
    bool result = false;
    if(type1 == type2 && type1 != ST_MAX && app->storage[type1].status == StorageStatusOK) {
        result = app->storage[type1].fs_api->common.equivalent_path(
            vorn_string_get_cstr(path1), vorn_string_get_cstr(path2)
        );
    }
    vorn_string_free(path1);
    vorn_string_free(path2);
    return result;
}

/* Volume commands */

/* The commands that act on a whole mounted, writable volume. */
static FS_Error storage_process_volume_command(Storage* app, StorageCommand command, const VornString* path) {
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error != FSE_OK) {
        return error;
    }
    StorageData* storage = &app->storage[type];
    if(storage->read_only) {
        return FSE_DENIED;
    }
    switch(command) {
    case StorageCommandSDFormat:
        error = storage->fs_api->storage.format(storage);
        break;
    case StorageCommandSDUnmount:
        error = storage->fs_api->storage.unmount(storage);
        break;
    case StorageCommandSDMount:
        error = storage->fs_api->storage.mount(storage);
        break;
    default:
        vorn_crash("Not a volume command");
    }
    storage_data_timestamp(storage);
    return error;
}

static FS_Error storage_process_make_partitions(Storage* app, const VornString* path) {
    if(vorn_string_cmp_str(path, "/") != 0) {
        return FSE_INVALID_NAME;
    }
    if(app->storage[ST_BKP].read_only || app->storage[ST_EXT].read_only) {
        return FSE_DENIED;
    }
    FS_Error error = app->backend->make_partitions();
    storage_data_timestamp(&app->storage[ST_BKP]);
    storage_data_timestamp(&app->storage[ST_EXT]);
    return error;
}

static FS_Error storage_process_sd_info(Storage* app, const VornString* path, SDInfo* info) {
    vorn_check(info);
    StorageType type;
    FS_Error error = storage_get_data(app, path, &type);
    if(error == FSE_OK) {
        StorageData* storage = &app->storage[type];
        error = storage->fs_api->storage.info(storage, info);
        storage_data_timestamp(storage);
    }
    return error;
}

/* Service */

/* Syncs every file open for writing on a writable storage and closes the
 * gate; the thread then takes no further message. Nothing is closed or
 * unmounted. */
static void storage_process_shutdown(Storage* app) {
    for(size_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        if(storage->read_only) {
            continue;
        }
        for(StorageFile* entry = storage->files; entry; entry = entry->next) {
            if(entry->type == FileTypeOpenFile && (entry->access_mode & FSAM_WRITE)) {
                storage_process_file_sync(app, entry->file);
            }
        }
    }
    vorn_event_flag_clear(app->shutdown_gate, STORAGE_GATE_OPEN);
    VORN_LOG_I(TAG, "Storage shutdown done");
}

void storage_process_message(Storage* app, StorageMessage* message) {
    vorn_check(app && message);
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    switch(message->command) {
    case StorageCommandFileOpen:
        ret->bool_value = storage_process_open(
            app,
            data->fopen.file,
            storage_resolve(app, data->fopen.path, data->fopen.thread_id, true),
            FileTypeOpenFile,
            data->fopen.access_mode,
            data->fopen.open_mode
        );
        break;
    case StorageCommandFileClose:
    case StorageCommandDirClose:
        ret->bool_value = storage_do_close(app, data->file.file);
        break;
    case StorageCommandFileRead:
        ret->uint16_value = storage_process_file_read(app, &data->fread);
        break;
    case StorageCommandFileWrite:
        ret->uint16_value = storage_process_file_write(app, &data->fwrite);
        break;
    case StorageCommandFileTruncate:
        ret->bool_value = storage_process_file_truncate(app, data->file.file);
        break;
    case StorageCommandFileSync:
        ret->bool_value = storage_process_file_sync(app, data->file.file);
        break;
    case StorageCommandFileSeek:
    case StorageCommandFileTell:
    case StorageCommandFileSize:
    case StorageCommandFileEof:
        storage_process_file_command(app, message->command, data, ret);
        break;
    case StorageCommandDirOpen:
        ret->bool_value = storage_process_open(
            app,
            data->dopen.file,
            storage_resolve(app, data->dopen.path, data->dopen.thread_id, true),
            FileTypeOpenDir,
            (FS_AccessMode)0,
            (FS_OpenMode)0
        );
        break;
    case StorageCommandDirRead:
        ret->bool_value = storage_process_dir_read(app, &data->dread);
        break;
    case StorageCommandDirRewind:
        ret->bool_value = storage_process_dir_rewind(app, data->file.file);
        break;
    case StorageCommandCommonTimestamp:
        ret->error_value = storage_process_common_timestamp(
            app,
            storage_resolve(app, data->ctimestamp.path, data->ctimestamp.thread_id, false),
            data->ctimestamp.timestamp
        );
        break;
    case StorageCommandCommonStat:
        ret->error_value = storage_process_common_stat(
            app, storage_resolve(app, data->cstat.path, data->cstat.thread_id, false), data->cstat.fileinfo
        );
        break;
    case StorageCommandCommonRemove:
        ret->error_value =
            storage_process_common_remove(app, storage_resolve(app, data->path.path, data->path.thread_id, false));
        break;
    case StorageCommandCommonMkDir:
        ret->error_value =
            storage_process_common_mkdir(app, storage_resolve(app, data->path.path, data->path.thread_id, true));
        break;
    case StorageCommandCommonFSInfo:
        ret->error_value = storage_process_common_fs_info(
            app,
            storage_resolve(app, data->cfsinfo.fs_path, data->cfsinfo.thread_id, false),
            data->cfsinfo.total_space,
            data->cfsinfo.free_space,
            data->cfsinfo.is_read_only
        );
        break;
    case StorageCommandSDFormat:
    case StorageCommandSDUnmount:
    case StorageCommandSDMount:
        ret->error_value = storage_process_volume_command(
            app, message->command, storage_resolve(app, data->path.path, data->path.thread_id, false)
        );
        break;
    case StorageCommandSDMakePartitions:
        ret->error_value =
            storage_process_make_partitions(app, storage_resolve(app, data->path.path, data->path.thread_id, false));
        break;
    case StorageCommandSDInfo:
        ret->error_value = storage_process_sd_info(
            app, storage_resolve(app, data->sdinfo.path, data->sdinfo.thread_id, false), data->sdinfo.info
        );
        break;
    case StorageCommandSDStatus: {
        StorageType type;
        ret->error_value =
            storage_get_data(app, storage_resolve(app, data->path.path, data->path.thread_id, false), &type);
        break;
    }
    case StorageCommandCommonResolvePath:
        vorn_check(data->cresolvepath.path);
        storage_process_alias(app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        ret->bool_value = storage_process_common_equivalent_path(app, &data->cequivpath);
        break;
    case StorageCommandBackupReadOnly:
        app->storage[ST_BKP].read_only = data->readonly.readonly;
        ret->bool_value = true;
        break;
    case StorageCommandCommonShutdown:
        storage_process_shutdown(app);
        break;
    }
    vorn_string_set_str(app->path_aliased, "");
    vorn_string_set_str(app->path_storage, "");
    vorn_event_flag_set(message->lock, STORAGE_MESSAGE_DONE);
}
