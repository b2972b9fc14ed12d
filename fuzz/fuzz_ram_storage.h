// The storage service over an 8 MiB RAM disk for fuzz targets that read
// files: the first boot lays out the disk (fuzz_ram_storage_format_entry as
// its worker), every boot after it serves the volumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kernel/kernel_host.h>

#include <sim/power_stand_in/power_stand_in.h>
#include <storage/storage_message.h>
#include <storage/storages/storage_mem.h>
#include <vorn/core/thread.h>

// Never destroyed: the runtime's threads still use it while the process
// exits.
inline std::vector<uint8_t>& fuzz_ram_disk = *new std::vector<uint8_t>(8u * 1024u * 1024u);

// Attaches the disk, publishes the power stand-in, starts "StorageSrv" and
// opens its record. Once per boot, on a thread of the runtime.
inline Storage* fuzz_ram_storage_start() {
    storage_mem_disk_attach(fuzz_ram_disk.data(), static_cast<uint32_t>(fuzz_ram_disk.size() / 512));
    return power_stand_in_start_storage(&storage_mem_backend);
}

// The first boot's worker: lays out the disk and stops the runtime.
inline int32_t fuzz_ram_storage_format_entry(void*) {
    Storage* storage = fuzz_ram_storage_start();
    SAData data{};
    data.path.path = "/";
    data.path.thread_id = vorn_thread_get_current_id();
    SAReturn ret{};
    storage_message_send(storage, StorageCommandSDMakePartitions, &data, &ret);
    if(ret.error_value != FSE_OK) {
        __builtin_trap();
    }
    storage_mem_disk_detach();
    kernel_host_stop();
    return 0;
}

// Writes `data` as the whole file at `path`; any failure traps.
inline void fuzz_ram_storage_write(Storage* storage, const char* path, const uint8_t* data, size_t size) {
    File* file = storage_file_alloc(storage);
    if(!storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) || storage_file_write(file, data, size) != size) {
        __builtin_trap();
    }
    storage_file_free(file);
}
