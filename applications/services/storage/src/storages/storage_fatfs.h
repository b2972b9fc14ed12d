/* The storage back-end's operations over our FAT library, for a medium
 * registered with the library as physical drive 0: the first storage
 * attached serves volume "0:/" (partition 1), the second "1:/" (partition 2).
 * The medium's driver is the caller's. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <fatfs/fatfs.h>
#include <storage/storage.h>
#include <storage/storage_data.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The back-end state of one storage. */
typedef struct {
    FATFS* fs;
    char path[4]; /* the volume prefix, "0:/" or "1:/" */
} StorageFatfsData;

/* Sets the storage's table and state and registers `driver` with the
 * library for the next drive number, which gives the volume prefix. At most
 * two storages can be attached (checked). */
void storage_fatfs_init(StorageData* storage, const FatfsDiskDriver* driver, size_t logical_unit_number);

FS_Error storage_fatfs_parse_error(FRESULT result);

/* Drops the volume's mount without writing anything: the library mounts it
 * again at its next use, and whatever was opened on it before answers
 * FR_INVALID_OBJECT from then on. */
void storage_fatfs_forget_mount(StorageData* storage);

/* Writes the partition table that `layout` gives for the drive's sector
 * count (f_fdisk sizes) and makes both volumes exFAT. The volumes are not
 * mounted again. */
FS_Error storage_fatfs_make_partitions(void (*layout)(uint32_t total_sectors, uint32_t szt[4]));

#ifdef __cplusplus
}
#endif
