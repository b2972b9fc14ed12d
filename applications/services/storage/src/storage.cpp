#include <storage/storage.h>

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

#include "storage_i.h"
#include <storage/storage_message.h>
#include <vorn/core/check.h>
#include <vorn/core/event_flag.h>
#include <vorn/core/log.h>
#include <vorn/core/thread.h>

#define TAG "StorageApi"

/* The most a read or write message carries. */
#define STORAGE_TRANSFER_MAX 65535u

/* Set in the waiter's flag by every close. */
#define STORAGE_CLOSE_SEEN 1u

bool file_info_is_dir(const FileInfo* file_info) {
    vorn_check(file_info);
    return (file_info->flags & FSF_DIRECTORY) != 0;
}

const char* storage_error_get_desc(FS_Error error_id) {
    switch(error_id) {
    case FSE_OK:
        return "OK";
    case FSE_NOT_READY:
        return "filesystem not ready";
    case FSE_EXIST:
        return "file/dir already exist";
    case FSE_NOT_EXIST:
        return "file/dir not exist";
    case FSE_INVALID_PARAMETER:
        return "invalid parameter";
    case FSE_DENIED:
        return "access denied";
    case FSE_INVALID_NAME:
        return "invalid name/path";
    case FSE_INTERNAL:
        return "internal error";
    case FSE_NOT_IMPLEMENTED:
        return "function not implemented";
    case FSE_ALREADY_OPEN:
        return "file is already open";
    }
    return "unknown error";
}

VornPubSub* storage_get_pubsub(Storage* storage) {
    vorn_check(storage);
    return storage->pubsub;
}

void storage_message_send(Storage* storage, StorageCommand command, SAData* data, SAReturn* return_data) {
    vorn_check(storage);
    VornEventFlag* lock = vorn_event_flag_alloc();
    StorageMessage message = {lock, command, data, return_data};
    vorn_check(vorn_message_queue_put(storage->message_queue, &message, VornWaitForever) == VornStatusOk);
    vorn_event_flag_wait(lock, STORAGE_MESSAGE_DONE, VornFlagWaitAny, VornWaitForever);
    vorn_event_flag_free(lock);
}

static void storage_check_file(const File* file) {
    vorn_check(file);
    vorn_check(file->storage);
}

/* A handle command: `file` is the whole argument. */
static SAReturn storage_send_file_command(File* file, StorageCommand command) {
    storage_check_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.file.file = file;
    SAReturn ret;
    memset(&ret, 0, sizeof(ret));
    storage_message_send(file->storage, command, &data, &ret);
    return ret;
}

/* Handles */

File* storage_file_alloc(Storage* storage) {
    vorn_check(storage);
    File* file = static_cast<File*>(malloc(sizeof(File)));
    file->type = FileTypeClosed;
    file->storage = storage;
    VORN_LOG_T(TAG, "File/Dir %p alloc", (void*)file);
    return file;
}

void storage_file_free(File* file) {
    storage_check_file(file);
    if(storage_file_is_open(file)) {
        if(storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    VORN_LOG_T(TAG, "File/Dir %p free", (void*)file);
    free(file);
}

bool storage_file_is_open(File* file) {
    vorn_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    vorn_check(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    vorn_check(file);
    return file->error_id;
}

/* Waiting for a path held by another handle */

static void storage_close_callback(const void* message, void* context) {
    const StorageEvent* event = static_cast<const StorageEvent*>(message);
    if(event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        vorn_event_flag_set(static_cast<VornEventFlag*>(context), STORAGE_CLOSE_SEEN);
    }
}

/* Sends the open until it answers anything but FSE_ALREADY_OPEN, waiting
 * for a close between attempts. Subscribing before the first attempt keeps
 * a close between an attempt and the wait from being missed. */
static bool storage_open_waiting(File* file, StorageCommand command, SAData* data) {
    VornEventFlag* closed = vorn_event_flag_alloc();
    VornPubSubSubscription* subscription = vorn_pubsub_subscribe(file->storage->pubsub, storage_close_callback, closed);
    SAReturn ret;
    while(true) {
        memset(&ret, 0, sizeof(ret));
        storage_message_send(file->storage, command, data, &ret);
        if(ret.bool_value || file->error_id != FSE_ALREADY_OPEN) {
            break;
        }
        vorn_event_flag_wait(closed, STORAGE_CLOSE_SEEN, VornFlagWaitAny, VornWaitForever);
    }
    vorn_pubsub_unsubscribe(file->storage->pubsub, subscription);
    vorn_event_flag_free(closed);
    return ret.bool_value;
}

/* Files */

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    storage_check_file(file);
    vorn_check(path);
    file->type = FileTypeOpenFile;
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fopen.file = file;
    data.fopen.path = path;
    data.fopen.access_mode = access_mode;
    data.fopen.open_mode = open_mode;
    data.fopen.thread_id = vorn_thread_get_current_id();
    bool result;
    if(open_mode & FSOM_NONBLOCKING) {
        SAReturn ret;
        memset(&ret, 0, sizeof(ret));
        storage_message_send(file->storage, StorageCommandFileOpen, &data, &ret);
        result = ret.bool_value;
    } else {
        result = storage_open_waiting(file, StorageCommandFileOpen, &data);
    }
    VORN_LOG_T(TAG, "File %p - %" PRIu32 " open (%s)", (void*)file, file->file_id, path);
    return result;
}

bool storage_file_close(File* file) {
    storage_check_file(file);
    uint32_t file_id = file->file_id;
    bool result = storage_send_file_command(file, StorageCommandFileClose).bool_value;
    VORN_LOG_T(TAG, "File %p - %" PRIu32 " closed", (void*)file, file_id);
    return result;
}

/* Carries a transfer in messages of at most STORAGE_TRANSFER_MAX bytes,
 * stopping at an error or a short count. */
static size_t storage_file_transfer(File* file, StorageCommand command, uint8_t* buff, size_t size) {
    storage_check_file(file);
    size_t total = 0;
    if(size == 0) {
        return 0;
    }
    while(true) {
        size_t remaining = size - total;
        uint16_t chunk = static_cast<uint16_t>(remaining < STORAGE_TRANSFER_MAX ? remaining : STORAGE_TRANSFER_MAX);
        SAData data;
        memset(&data, 0, sizeof(data));
        if(command == StorageCommandFileRead) {
            data.fread.file = file;
            data.fread.buff = buff + total;
            data.fread.bytes_to_read = chunk;
        } else {
            data.fwrite.file = file;
            data.fwrite.buff = buff + total;
            data.fwrite.bytes_to_write = chunk;
        }
        SAReturn ret;
        memset(&ret, 0, sizeof(ret));
        storage_message_send(file->storage, command, &data, &ret);
        total += ret.uint16_value;
        if(file->error_id != FSE_OK || ret.uint16_value != chunk || total >= size) {
            return total;
        }
    }
}

size_t storage_file_read(File* file, void* buff, size_t to_read) {
    return storage_file_transfer(file, StorageCommandFileRead, static_cast<uint8_t*>(buff), to_read);
}

size_t storage_file_write(File* file, const void* buff, size_t to_write) {
    /* The service only reads from the buffer of a write. */
    return storage_file_transfer(
        file, StorageCommandFileWrite, static_cast<uint8_t*>(const_cast<void*>(buff)), to_write
    );
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    storage_check_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fseek.file = file;
    data.fseek.offset = offset;
    data.fseek.from_start = from_start;
    SAReturn ret;
    memset(&ret, 0, sizeof(ret));
    storage_message_send(file->storage, StorageCommandFileSeek, &data, &ret);
    return ret.bool_value;
}

uint64_t storage_file_tell(File* file) {
    return storage_send_file_command(file, StorageCommandFileTell).uint64_value;
}

bool storage_file_truncate(File* file) {
    return storage_send_file_command(file, StorageCommandFileTruncate).bool_value;
}

uint64_t storage_file_size(File* file) {
    return storage_send_file_command(file, StorageCommandFileSize).uint64_value;
}

bool storage_file_sync(File* file) {
    return storage_send_file_command(file, StorageCommandFileSync).bool_value;
}

bool storage_file_eof(File* file) {
    return storage_send_file_command(file, StorageCommandFileEof).bool_value;
}

/* Directories */

bool storage_dir_open(File* file, const char* path) {
    storage_check_file(file);
    vorn_check(path);
    file->type = FileTypeOpenDir;
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dopen.file = file;
    data.dopen.path = path;
    data.dopen.thread_id = vorn_thread_get_current_id();
    bool result = storage_open_waiting(file, StorageCommandDirOpen, &data);
    VORN_LOG_T(TAG, "Dir %p - %" PRIu32 " open (%s)", (void*)file, file->file_id, path);
    return result;
}

bool storage_dir_close(File* file) {
    storage_check_file(file);
    uint32_t file_id = file->file_id;
    bool result = storage_send_file_command(file, StorageCommandDirClose).bool_value;
    VORN_LOG_T(TAG, "Dir %p - %" PRIu32 " closed", (void*)file, file_id);
    return result;
}

bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    storage_check_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dread.file = file;
    data.dread.fileinfo = fileinfo;
    data.dread.name = name;
    data.dread.name_length = name_length;
    SAReturn ret;
    memset(&ret, 0, sizeof(ret));
    storage_message_send(file->storage, StorageCommandDirRead, &data, &ret);
    return ret.bool_value;
}

bool storage_dir_rewind(File* file) {
    return storage_send_file_command(file, StorageCommandDirRewind).bool_value;
}

/* Paths */

/* Sends `command` with `data`; the answer is its error value. */
static FS_Error storage_send_common_command(Storage* storage, StorageCommand command, SAData* data) {
    SAReturn ret;
    memset(&ret, 0, sizeof(ret));
    storage_message_send(storage, command, data, &ret);
    return ret.error_value;
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    vorn_check(storage && path);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cstat.path = path;
    data.cstat.fileinfo = fileinfo;
    data.cstat.thread_id = vorn_thread_get_current_id();
    return storage_send_common_command(storage, StorageCommandCommonStat, &data);
}

static FS_Error storage_send_path_command(Storage* storage, StorageCommand command, const char* path) {
    vorn_check(storage && path);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.path.path = path;
    data.path.thread_id = vorn_thread_get_current_id();
    return storage_send_common_command(storage, command, &data);
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_send_path_command(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_send_path_command(storage, StorageCommandCommonMkDir, path);
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo fileinfo;
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && !file_info_is_dir(&fileinfo);
}

FS_Error storage_common_fs_info(Storage* storage, const char* fs_path, uint64_t* total_space, uint64_t* free_space) {
    vorn_check(storage && fs_path);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cfsinfo.fs_path = fs_path;
    data.cfsinfo.total_space = total_space;
    data.cfsinfo.free_space = free_space;
    bool read_only = false;
    data.cfsinfo.is_read_only = &read_only;
    data.cfsinfo.thread_id = vorn_thread_get_current_id();
    return storage_send_common_command(storage, StorageCommandCommonFSInfo, &data);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    vorn_check(storage && path && info);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.sdinfo.path = path;
    data.sdinfo.info = info;
    data.sdinfo.thread_id = vorn_thread_get_current_id();
    return storage_send_common_command(storage, StorageCommandSDInfo, &data);
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

bool storage_simply_mkpath(Storage* storage, const char* path) {
    vorn_check(storage && path);
    if(storage_simply_mkdir(storage, path)) {
        return true;
    }
    /* Each level in turn: /ext, /ext/a, /ext/a/b. */
    VornString* level = vorn_string_alloc();
    size_t length = strlen(path);
    size_t start = 1;
    bool made = true;
    while(made) {
        const char* slash = start <= length ? strchr(path + start, '/') : NULL;
        size_t end = slash ? static_cast<size_t>(slash - path) : length;
        vorn_string_set_strn(level, path, end);
        made = storage_simply_mkdir(storage, vorn_string_get_cstr(level));
        if(!slash) {
            break;
        }
        start = end + 1;
    }
    vorn_string_free(level);
    return made;
}

void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    VornString* nextfilename,
    uint8_t max_len
) {
    vorn_check(storage && dirname && filename && fileextension && nextfilename);
    VornString* candidate = vorn_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint32_t number = 0;
    while(storage_common_stat(storage, vorn_string_get_cstr(candidate), NULL) == FSE_OK) {
        number++;
        vorn_string_printf(candidate, "%s/%s%" PRIu32 "%s", dirname, filename, number, fileextension);
    }
    if(number != 0 && max_len > strlen(filename)) {
        vorn_string_printf(nextfilename, "%s%" PRIu32, filename, number);
    } else {
        vorn_string_printf(nextfilename, "%s", filename);
    }
    vorn_string_free(candidate);
}

/* Service */

void storage_common_shutdown(Storage* storage) {
    vorn_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    SAReturn ret;
    memset(&ret, 0, sizeof(ret));
    storage_message_send(storage, StorageCommandCommonShutdown, &data, &ret);
}
