/* The card back-end: both storages on the SD/MMC card's two partitions,
 * through our FAT library and a disk driver over the SD/MMC host.
 *
 * Partition 1 (volume "0:/") is the backup volume /bkp, 256 MiB; partition 2
 * (volume "1:/") is /ext over the rest of the card. Everything here runs on
 * the storage thread. */
#pragma once

#include <stddef.h>

#include <storage/storage.h>
#include <storage/storage_data.h>
#include <storage/storages/storage_fs_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches the storage to the next volume of the card: the first call
 * serves "0:/", the second "1:/" (at most two, checked). The unit number
 * goes to the library; the driver ignores it. */
void storage_ext_init(StorageData* storage, size_t logical_unit_number);

/* Brings the card up: FSE_OK, or FSE_NOT_READY if it did not answer. */
FS_Error storage_ext_init_bsp(void);

FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);

/* Writes the card's partition table (card_layout.h) and makes both volumes
 * exFAT. Nothing is mounted again and no label is written. */
FS_Error storage_ext_mk_partititons(void);

/* The start-up policy: bring the card up, mount /bkp, refuse a backup
 * volume larger than 513 MiB (an older single-volume card), make /bkp
 * read-only, mount /ext. Each failure is logged and ends the sequence; the
 * card is never partitioned or formatted here. */
void storage_ext_start(Storage* app);

/* The storage service's default back-end. */
extern const StorageBackend storage_ext_backend;

#ifdef __cplusplus
}
#endif
