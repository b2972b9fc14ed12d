#include <storage/storage_data.h>

#include <stdlib.h>

#include "storage_i.h"
#include <vorn/core/check.h>
#include <vorn/core/kernel.h>

void storage_data_init(StorageData* storage) {
    vorn_check(storage);
    storage->fs_api = NULL;
    storage->data = NULL;
    storage->status = StorageStatusNotReady;
    storage->files = NULL;
    storage->read_only = false;
    storage_data_timestamp(storage);
}

const char* storage_data_status_text(const StorageData* storage) {
    switch(storage->status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    }
    return "unknown";
}

void storage_data_timestamp(StorageData* storage) {
    /* Seconds since start until the board offers its real-time clock. */
    storage->timestamp = vorn_get_tick() / 1000u;
}

uint32_t storage_data_get_timestamp(const StorageData* storage) {
    return storage->timestamp;
}

StorageFile* storage_file_list_add(
    StorageData* storage, File* file, uint32_t id, const VornString* path, FileType type, FS_AccessMode access_mode
) {
    vorn_check(storage && file && path && id != 0);
    vorn_check(type == FileTypeOpenFile || type == FileTypeOpenDir);
    StorageFile* entry = static_cast<StorageFile*>(malloc(sizeof(StorageFile)));
    entry->file = file;
    entry->id = id;
    entry->file_data = NULL;
    entry->path = vorn_string_alloc();
    vorn_string_set(entry->path, path);
    entry->type = type;
    entry->access_mode = type == FileTypeOpenDir ? (FS_AccessMode)0 : access_mode;
    entry->next = storage->files;
    storage->files = entry;
    return entry;
}

StorageFile* storage_file_list_find(const StorageData* storage, const File* file) {
    vorn_check(storage && file);
    for(StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->file == file && entry->id == file->file_id) {
            return entry;
        }
    }
    return NULL;
}

bool storage_file_list_has_handle(const StorageData* storage, const File* file) {
    vorn_check(storage && file);
    for(const StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->file == file) {
            return true;
        }
    }
    return false;
}

bool storage_file_list_has_id(const StorageData* storage, uint32_t id) {
    vorn_check(storage);
    for(const StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->id == id) {
            return true;
        }
    }
    return false;
}

void storage_file_list_remove(StorageData* storage, StorageFile* entry) {
    vorn_check(storage && entry);
    StorageFile** link = &storage->files;
    while(*link != entry) {
        vorn_check(*link);
        link = &(*link)->next;
    }
    *link = entry->next;
    vorn_string_free(entry->path);
    free(entry);
}

bool storage_path_already_open(const StorageData* storage, const VornString* path, FS_AccessMode access_mode) {
    vorn_check(storage && path);
    for(const StorageFile* entry = storage->files; entry; entry = entry->next) {
        if(entry->access_mode == FSAM_READ && access_mode == FSAM_READ) {
            continue;
        }
        if(storage->fs_api->common.equivalent_path(vorn_string_get_cstr(entry->path), vorn_string_get_cstr(path))) {
            return true;
        }
    }
    return false;
}

void* storage_get_storage_file_data(const File* file, const StorageData* storage) {
    StorageFile* entry = storage_file_list_find(storage, file);
    vorn_check(entry);
    return entry->file_data;
}

void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    StorageFile* entry = storage_file_list_find(storage, file);
    vorn_check(entry);
    entry->file_data = file_data;
}
