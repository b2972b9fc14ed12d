#include <storage/storages/storage_mem.h>

#include <string.h>

#include "storage_i.h"
#include "storages/storage_fatfs.h"
#include <fatfs/fatfs.h>
#include <vorn/core/check.h>

static uint8_t* storage_mem_sectors;
static uint32_t storage_mem_sector_count;

static DSTATUS storage_mem_initialize(uint8_t lun) {
    (void)lun;
    return storage_mem_sectors ? 0 : STA_NOINIT;
}

static DSTATUS storage_mem_status(uint8_t lun) {
    return storage_mem_initialize(lun);
}

static bool storage_mem_in_range(LBA_t sector, uint32_t count) {
    return storage_mem_sectors && sector <= storage_mem_sector_count && count <= storage_mem_sector_count - sector;
}

static DRESULT storage_mem_read(uint8_t lun, uint8_t* buff, LBA_t sector, uint32_t count) {
    (void)lun;
    if(!storage_mem_in_range(sector, count)) {
        return RES_ERROR;
    }
    memcpy(
        buff,
        storage_mem_sectors + static_cast<size_t>(sector) * FF_SECTOR_SIZE,
        static_cast<size_t>(count) * FF_SECTOR_SIZE
    );
    return RES_OK;
}

static DRESULT storage_mem_write(uint8_t lun, const uint8_t* buff, LBA_t sector, uint32_t count) {
    (void)lun;
    if(!storage_mem_in_range(sector, count)) {
        return RES_ERROR;
    }
    memcpy(
        storage_mem_sectors + static_cast<size_t>(sector) * FF_SECTOR_SIZE,
        buff,
        static_cast<size_t>(count) * FF_SECTOR_SIZE
    );
    return RES_OK;
}

static DRESULT storage_mem_ioctl(uint8_t lun, uint8_t cmd, void* buff) {
    (void)lun;
    if(!storage_mem_sectors) {
        return RES_NOTRDY;
    }
    switch(cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buff) = storage_mem_sector_count;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buff) = FF_SECTOR_SIZE;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buff) = 1;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

static const FatfsDiskDriver storage_mem_driver = {
    storage_mem_initialize,
    storage_mem_status,
    storage_mem_read,
    storage_mem_write,
    storage_mem_ioctl,
};

void storage_mem_disk_attach(uint8_t* sectors, uint32_t sector_count) {
    vorn_check(sectors && sector_count > 0);
    fatfs_unlink_all_drivers();
    storage_mem_sectors = sectors;
    storage_mem_sector_count = sector_count;
}

void storage_mem_disk_detach(void) {
    f_unmount("0:/");
    f_unmount("1:/");
    fatfs_unlink_all_drivers();
    storage_mem_sectors = NULL;
    storage_mem_sector_count = 0;
}

static void storage_mem_init(StorageData* storage, size_t logical_unit_number) {
    storage_fatfs_init(storage, &storage_mem_driver, logical_unit_number);
}

static void storage_mem_start(Storage* app) {
    for(size_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        storage->fs_api->storage.mount(storage);
    }
}

static void storage_mem_layout(uint32_t total_sectors, uint32_t szt[4]) {
    (void)total_sectors;
    /* Percentages of the disk. */
    szt[0] = 50;
    szt[1] = 50;
    szt[2] = 0;
    szt[3] = 0;
}

static FS_Error storage_mem_make_partitions(void) {
    return storage_fatfs_make_partitions(storage_mem_layout);
}

const StorageBackend storage_mem_backend = {
    storage_mem_init,
    storage_mem_start,
    storage_mem_make_partitions,
};
