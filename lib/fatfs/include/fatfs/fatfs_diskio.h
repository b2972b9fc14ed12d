// The disk-I/O seam: a medium registers five callbacks and receives a
// volume prefix; the library reaches every physical drive through them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t DSTATUS;
typedef uint32_t LBA_t;

#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04

typedef enum {
    RES_OK = 0,
    RES_ERROR,
    RES_WRPRT,
    RES_NOTRDY,
    RES_PARERR,
} DRESULT;

// ioctl commands.
#define CTRL_SYNC 0        // finish pending writes
#define GET_SECTOR_COUNT 1 // uint32_t: sectors on the medium
#define GET_SECTOR_SIZE 2  // uint16_t: bytes per sector
#define GET_BLOCK_SIZE 3   // uint32_t: erase block in sectors

typedef struct FatfsDiskDriver {
    DSTATUS (*disk_initialize)(uint8_t lun);
    DSTATUS (*disk_status)(uint8_t lun);
    DRESULT (*disk_read)(uint8_t lun, uint8_t* buff, LBA_t sector, uint32_t count);
    DRESULT (*disk_write)(uint8_t lun, const uint8_t* buff, LBA_t sector, uint32_t count);
    DRESULT (*disk_ioctl)(uint8_t lun, uint8_t cmd, void* buff);
} FatfsDiskDriver;

// Registers a driver for the next free drive number and writes its prefix
// ("0:/", then "1:/") into path (4 bytes). Answers 0, or 1 when both drive
// numbers are taken.
uint8_t fatfs_link_driver(const FatfsDiskDriver* driver, char* path, uint8_t lun);

// Forgets every registration (for programs that set up the library again).
void fatfs_unlink_all_drivers(void);

// Calls into the driver of a drive number; RES_PARERR / STA_NOINIT when none.
DSTATUS disk_initialize(uint8_t pdrv);
DSTATUS disk_status(uint8_t pdrv);
DRESULT disk_read(uint8_t pdrv, uint8_t* buff, LBA_t sector, uint32_t count);
DRESULT disk_write(uint8_t pdrv, const uint8_t* buff, LBA_t sector, uint32_t count);
DRESULT disk_ioctl(uint8_t pdrv, uint8_t cmd, void* buff);

#ifdef __cplusplus
}
#endif
