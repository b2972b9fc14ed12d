#include "storages/storage_ext.h"

#include <string.h>

#include "storage_i.h"
#include "storage_processing.h"
#include "storages/storage_fatfs.h"
#include <fatfs/card_layout.h>
#include <fatfs/fatfs.h>
#include <vorn/core/log.h>
#include <vorn/core/string.h>
#include <vorn_hal_sdmmc.h>

#define TAG "Storage"

/* Each block transfer waits at most this long. */
#define STORAGE_EXT_TIMEOUT_MS 10000u
/* The largest backup volume accepted: one byte short of 513 MiB. */
#define STORAGE_EXT_BACKUP_MAX_BYTES 0x200FFFFFull

/* The storages on the card's volumes, by volume number. */
static StorageData* storage_ext_volumes[2];

/* The disk driver. The card was brought up by storage_ext_init_bsp; a failed
 * transfer leaves it not alive, and the library then mounts the volume
 * again, which brings the card up again here. The card that answers then
 * may have been out of the slot, changed or replaced meanwhile, so neither
 * volume keeps what it knew of the old one: both are mounted afresh, and
 * every handle opened before answers an error. */

static DSTATUS storage_ext_disk_initialize(uint8_t lun) {
    (void)lun;
    if(!vorn_hal_sd_alive()) {
        for(StorageData* storage : storage_ext_volumes) {
            if(storage) {
                storage_fatfs_forget_mount(storage);
            }
        }
        if(vorn_hal_sdmmc_init_card() != VornHalSdErrorNone) {
            return STA_NOINIT;
        }
    }
    return 0;
}

static DSTATUS storage_ext_disk_status(uint8_t lun) {
    (void)lun;
    return vorn_hal_sd_alive() ? 0 : STA_NOINIT;
}

static DRESULT storage_ext_disk_read(uint8_t lun, uint8_t* buff, LBA_t sector, uint32_t count) {
    (void)lun;
    return vorn_hal_sdmmc_read_blocks(buff, sector, count, STORAGE_EXT_TIMEOUT_MS) == VornHalSdErrorNone ? RES_OK
                                                                                                         : RES_ERROR;
}

static DRESULT storage_ext_disk_write(uint8_t lun, const uint8_t* buff, LBA_t sector, uint32_t count) {
    (void)lun;
    return vorn_hal_sdmmc_write_blocks(buff, sector, count, STORAGE_EXT_TIMEOUT_MS) == VornHalSdErrorNone ? RES_OK
                                                                                                          : RES_ERROR;
}

static DRESULT storage_ext_disk_ioctl(uint8_t lun, uint8_t cmd, void* buff) {
    if(storage_ext_disk_status(lun) & STA_NOINIT) {
        return RES_NOTRDY;
    }
    VornHalSdInfo info;
    if(cmd == GET_SECTOR_COUNT || cmd == GET_SECTOR_SIZE || cmd == GET_BLOCK_SIZE) {
        if(vorn_hal_sdmmc_get_card_info(&info) != VornHalSdErrorNone) {
            return RES_NOTRDY;
        }
    }
    switch(cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buff) = info.logical_block_count;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buff) = static_cast<uint16_t>(info.logical_block_size);
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buff) = info.logical_block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

static const FatfsDiskDriver sd_fatfs_driver = {
    storage_ext_disk_initialize,
    storage_ext_disk_status,
    storage_ext_disk_read,
    storage_ext_disk_write,
    storage_ext_disk_ioctl,
};

/* The volume table is the library's, with the card's identity added to the
 * information. */
static FS_Api storage_ext_api;
static FS_Error (*storage_ext_volume_info)(StorageData* storage, SDInfo* info);

static FS_Error storage_ext_info(StorageData* storage, SDInfo* info) {
    FS_Error error = storage_ext_volume_info(storage, info);
    VornHalSdInfo card;
    if(vorn_hal_sdmmc_get_card_info(&card) == VornHalSdErrorNone) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
        memcpy(info->product_name, card.product_name, sizeof(info->product_name));
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }
    return error;
}

void storage_ext_init(StorageData* storage, size_t logical_unit_number) {
    storage_fatfs_init(storage, &sd_fatfs_driver, logical_unit_number);
    if(storage_ext_volume_info == NULL) {
        storage_ext_api = *storage->fs_api;
        storage_ext_volume_info = storage_ext_api.storage.info;
        storage_ext_api.storage.info = storage_ext_info;
    }
    storage->fs_api = &storage_ext_api;
    storage_ext_volumes[storage->fs_api->storage.prefix(storage)[0] - '0'] = storage;
}

FS_Error storage_ext_init_bsp(void) {
    return vorn_hal_sdmmc_init_card() == VornHalSdErrorNone ? FSE_OK : FSE_NOT_READY;
}

FS_Error storage_ext_mount(StorageData* storage) {
    return storage->fs_api->storage.mount(storage);
}

FS_Error storage_ext_unmount(StorageData* storage) {
    return storage->fs_api->storage.unmount(storage);
}

FS_Error storage_ext_mk_partititons(void) {
    /* The card's size is asked first: a card left not alive by a failed
     * transfer is brought up again before, as any other access would. */
    storage_ext_disk_initialize(0);
    return storage_fatfs_make_partitions(card_layout_fdisk_sizes);
}

void storage_ext_start(Storage* app) {
    StorageData* backup = &app->storage[ST_BKP];
    StorageData* external = &app->storage[ST_EXT];
    FS_Error error = storage_ext_init_bsp();
    if(error != FSE_OK) {
        VORN_LOG_E(TAG, "Storage bsp init failed: %d", (int)error);
        return;
    }
    if(storage_ext_mount(backup) != FSE_OK) {
        VORN_LOG_E(TAG, "Backup mount failed: %s", storage_data_status_text(backup));
        return;
    }
    VornString* path = vorn_string_alloc_set_str("/bkp");
    uint64_t total_space = 0;
    bool read_only = false;
    error = storage_process_common_fs_info(app, path, &total_space, NULL, &read_only);
    vorn_string_free(path);
    if(error != FSE_OK) {
        VORN_LOG_E(TAG, "Backup check failed: %s", storage_data_status_text(backup));
        storage_ext_unmount(backup);
        return;
    }
    if(total_space > STORAGE_EXT_BACKUP_MAX_BYTES) {
        VORN_LOG_E(
            TAG,
            "Backup partition is too big, probably old partition table, size: %lluMiB",
            (unsigned long long)(total_space / 1048576u)
        );
        storage_ext_unmount(backup);
        return;
    }
    backup->read_only = true;
    if(storage_ext_mount(external) != FSE_OK) {
        VORN_LOG_E(TAG, "External mount failed: %s", storage_data_status_text(external));
    }
}

const StorageBackend storage_ext_backend = {
    storage_ext_init,
    storage_ext_start,
    storage_ext_mk_partititons,
};
