// Driver registry: drive number N is the N-th registration.
#include "fatfs_diskio.h"

#include "fatfs.h"

namespace {

struct DriverSlot {
    const FatfsDiskDriver* driver;
    uint8_t lun;
};

// Slots below g_count are filled in registration order, so an index is also the drive number.
DriverSlot g_drivers[FF_VOLUMES];
uint8_t g_count;

// Null covers numbers not handed out; the calls below turn it into STA_NOINIT or RES_PARERR
// without reaching a driver.
const DriverSlot* slot(uint8_t pdrv) {
    if (pdrv >= g_count || !g_drivers[pdrv].driver) return nullptr;
    return &g_drivers[pdrv];
}

} // namespace

uint8_t fatfs_link_driver(const FatfsDiskDriver* driver, char* path, uint8_t lun) {
    if (!driver || g_count >= FF_VOLUMES) return 1;
    // The slot keeps the pointer, not a copy, so the driver's table must outlive its registration.
    g_drivers[g_count] = {driver, lun};
    path[0] = static_cast<char>('0' + g_count);
    path[1] = ':';
    path[2] = '/';
    path[3] = 0;
    g_count++;
    return 0;
}

void fatfs_unlink_all_drivers(void) {
    // Numbering restarts at 0 afterwards, so a prefix handed out earlier may then name a different
    // medium.
    for (auto& d : g_drivers) d = {};
    g_count = 0;
}

DSTATUS disk_initialize(uint8_t pdrv) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_initialize(s->lun) : STA_NOINIT;
}

DSTATUS disk_status(uint8_t pdrv) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_status(s->lun) : STA_NOINIT;
}

DRESULT disk_read(uint8_t pdrv, uint8_t* buff, LBA_t sector, uint32_t count) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_read(s->lun, buff, sector, count) : RES_PARERR;
}

DRESULT disk_write(uint8_t pdrv, const uint8_t* buff, LBA_t sector, uint32_t count) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_write(s->lun, buff, sector, count) : RES_PARERR;
}

DRESULT disk_ioctl(uint8_t pdrv, uint8_t cmd, void* buff) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_ioctl(s->lun, cmd, buff) : RES_PARERR;
}
