// Driver registry: drive number N is the N-th registration. Between the
// library and the drivers sits a small cache of single sectors.
#include <fatfs/fatfs_diskio.h>

#include <string.h>

#include <fatfs/fatfs.h>

namespace {

struct DriverSlot {
    const FatfsDiskDriver* driver;
    uint8_t lun;
};

DriverSlot g_drivers[FF_VOLUMES];
uint8_t g_count;

const DriverSlot* slot(uint8_t pdrv) {
    if(pdrv >= g_count || !g_drivers[pdrv].driver)
        return nullptr;
    return &g_drivers[pdrv];
}

// ---- Sector cache ----------------------------------------------------------
// Path walks and directory scans swap each volume's one window between the
// same few directory and FAT sectors; the cache keeps the sectors last moved
// singly so that they come back without a transfer. It writes through: a
// write reaches the medium first and then updates its copies, so the medium
// always holds what the cache does. Whatever may have changed the medium
// behind it empties it: a failed transfer (its sectors are then unknown),
// a drive (re)initialised or reporting itself not ready, a registration.

constexpr size_t kCacheLines = 16;

struct CacheLine {
    bool valid;
    uint8_t pdrv;
    LBA_t sector;
    uint32_t used; // last use, for replacing the least recently used line
    uint8_t data[FF_SECTOR_SIZE];
};

CacheLine g_cache[kCacheLines];
uint32_t g_cache_clock;

void cache_drop(uint8_t pdrv) {
    for(CacheLine& line : g_cache) {
        if(line.pdrv == pdrv)
            line.valid = false;
    }
}

void cache_drop_all() {
    for(CacheLine& line : g_cache)
        line.valid = false;
}

CacheLine* cache_find(uint8_t pdrv, LBA_t sector) {
    for(CacheLine& line : g_cache) {
        if(line.valid && line.pdrv == pdrv && line.sector == sector) {
            line.used = ++g_cache_clock;
            return &line;
        }
    }
    return nullptr;
}

// Keeps a copy of a sector that the medium now holds.
void cache_store(uint8_t pdrv, LBA_t sector, const uint8_t* data) {
    CacheLine* line = cache_find(pdrv, sector);
    if(!line) {
        line = &g_cache[0];
        for(CacheLine& candidate : g_cache) {
            if(!candidate.valid) {
                line = &candidate;
                break;
            }
            if(candidate.used < line->used)
                line = &candidate;
        }
        *line = {true, pdrv, sector, ++g_cache_clock, {}};
    }
    memcpy(line->data, data, FF_SECTOR_SIZE);
}

} // namespace

uint8_t fatfs_link_driver(const FatfsDiskDriver* driver, char* path, uint8_t lun) {
    if(!driver || g_count >= FF_VOLUMES)
        return 1;
    cache_drop(g_count);
    g_drivers[g_count] = {driver, lun};
    path[0] = static_cast<char>('0' + g_count);
    path[1] = ':';
    path[2] = '/';
    path[3] = 0;
    g_count++;
    return 0;
}

void fatfs_unlink_all_drivers(void) {
    for(auto& d : g_drivers)
        d = {};
    g_count = 0;
    cache_drop_all();
}

DSTATUS disk_initialize(uint8_t pdrv) {
    const DriverSlot* s = slot(pdrv);
    cache_drop(pdrv);
    return s ? s->driver->disk_initialize(s->lun) : STA_NOINIT;
}

DSTATUS disk_status(uint8_t pdrv) {
    const DriverSlot* s = slot(pdrv);
    DSTATUS status = s ? s->driver->disk_status(s->lun) : STA_NOINIT;
    if(status & (STA_NOINIT | STA_NODISK))
        cache_drop(pdrv);
    return status;
}

DRESULT disk_read(uint8_t pdrv, uint8_t* buff, LBA_t sector, uint32_t count) {
    const DriverSlot* s = slot(pdrv);
    if(!s)
        return RES_PARERR;
    if(count == 1) {
        if(const CacheLine* line = cache_find(pdrv, sector)) {
            memcpy(buff, line->data, FF_SECTOR_SIZE);
            return RES_OK;
        }
    }
    DRESULT result = s->driver->disk_read(s->lun, buff, sector, count);
    if(result != RES_OK) {
        cache_drop(pdrv);
    } else if(count == 1) {
        cache_store(pdrv, sector, buff);
    }
    return result;
}

DRESULT disk_write(uint8_t pdrv, const uint8_t* buff, LBA_t sector, uint32_t count) {
    const DriverSlot* s = slot(pdrv);
    if(!s)
        return RES_PARERR;
    DRESULT result = s->driver->disk_write(s->lun, buff, sector, count);
    if(result != RES_OK) {
        cache_drop(pdrv);
        return result;
    }
    if(count == 1) {
        cache_store(pdrv, sector, buff);
        return result;
    }
    for(CacheLine& line : g_cache) {
        if(line.valid && line.pdrv == pdrv && line.sector - sector < count) {
            memcpy(line.data, buff + size_t(line.sector - sector) * FF_SECTOR_SIZE, FF_SECTOR_SIZE);
        }
    }
    return result;
}

DRESULT disk_ioctl(uint8_t pdrv, uint8_t cmd, void* buff) {
    const DriverSlot* s = slot(pdrv);
    return s ? s->driver->disk_ioctl(s->lun, cmd, buff) : RES_PARERR;
}
