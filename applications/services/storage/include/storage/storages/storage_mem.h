/* A test back-end: our FAT library over a RAM disk that the caller
 * provides. One disk at a time; tests attach it before starting the storage
 * thread and detach it once the service is idle. Not part of the device. */
#pragma once

#include <stdint.h>

#include <storage/storages/storage_fs_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Serves `sector_count` sectors of 512 bytes at `sectors` and forgets
 * earlier driver registrations. */
void storage_mem_disk_attach(uint8_t* sectors, uint32_t sector_count);

/* Unmounts both volumes (writing what they hold back to the disk), then
 * forgets the disk. Only while the storage thread is idle. */
void storage_mem_disk_detach(void);

/* init registers the RAM disk for the storage; start mounts both volumes
 * (neither is made read-only); make_partitions gives each volume half of
 * the disk, exFAT. */
extern const StorageBackend storage_mem_backend;

#ifdef __cplusplus
}
#endif
