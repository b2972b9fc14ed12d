// Our FAT12/16/32 and exFAT library: two logical volumes on partitions 1 and
// 2 of physical drive 0, long names with a UTF-8 interface, 512-byte sectors.
// Not re-entrant: one thread calls it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <fatfs/fatfs_diskio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FF_VOLUMES 2
#define FF_SECTOR_SIZE 512
#define FF_MAX_LFN 255
// A long name in UTF-8: up to three bytes for each UTF-16 unit, and the zero.
#define FF_LFN_BUF (FF_MAX_LFN * 3 + 1)
// Room for the differences between a volume's up-case table and the
// built-in one (common tables differ in a few hundred characters).
#define FF_UPCASE_DELTA 512

typedef uint64_t FSIZE_t;

typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,
    FR_INT_ERR,
    FR_NOT_READY,
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
} FRESULT;

// Open modes, OR-able.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_mkfs options.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08

// Volume types (FATFS.fs_type).
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// Attributes.
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08
#define AM_DIR 0x10
#define AM_ARC 0x20

typedef struct UpcasePair {
    uint16_t from;
    uint16_t to;
} UpcasePair;

// A mounted volume. The caller owns the memory; f_mount registers it.
typedef struct FATFS {
    uint8_t fs_type; // 0: not mounted
    uint8_t pdrv;
    uint8_t vol;
    uint8_t n_fats;
    uint8_t wflag;       // window holds unwritten data
    uint8_t fsi_flag;    // FSInfo differs from the free count (FAT32)
    uint8_t fsi_unknown; // FSInfo on the medium says "unknown"
    uint8_t ro;          // failed a mount check: mounted read-only
    // Why the last mount refused the volume or mounted it read-only
    // (nullptr: it passed every check).
    const char* check_note;
    uint16_t id;        // changes at each mount
    uint16_t n_rootdir; // root entries (FAT12/16)
    uint32_t csize;     // sectors per cluster
    uint32_t n_fatent;  // clusters + 2
    uint32_t fsize;     // sectors per FAT
    uint32_t last_clst; // last allocated cluster (search hint)
    uint32_t free_clst; // free clusters, 0xFFFFFFFF when unknown
    uint32_t volbase;   // first sector of the volume
    uint32_t fatbase;   // first sector of the FAT
    uint32_t dirbase;   // root: sector (FAT12/16) or cluster (FAT32, exFAT)
    uint32_t database;  // first sector of cluster 2
    uint32_t bitbase;   // exFAT: first sector of the allocation bitmap
    uint32_t winsect;   // sector held in win
    uint32_t serial;
    // exFAT: where the volume's own up-case table differs from the built-in
    // mapping (sorted), and how many characters the table covers.
    uint32_t upcase_len;
    uint16_t n_upcase;
    UpcasePair upcase[FF_UPCASE_DELTA];
    uint16_t name[FF_MAX_LFN + 1]; // path component being looked up or created
    uint16_t name_len;
    uint16_t lfn[FF_MAX_LFN + 6]; // name of the entry being read
    uint16_t lfn_len;
    uint8_t win[FF_SECTOR_SIZE]; // the volume's one sector window
} FATFS;

// Identity of an object's data and of the entry that describes it.
typedef struct FFOBJID {
    FATFS* fs;
    uint16_t id;
    uint8_t attr;
    uint8_t nofat; // exFAT: contiguous, no FAT chain
    uint32_t sclust;
    FSIZE_t objsize;
    // Containing directory (entry location): its chain and the entry offset.
    uint32_t c_scl;
    uint8_t c_nofat;
    FSIZE_t c_size;
    uint32_t c_ofs;
} FFOBJID;

typedef struct FIL {
    FFOBJID obj;
    uint8_t flag; // open mode and state bits
    uint8_t err;
    FSIZE_t fptr;
    uint32_t clust; // cluster of fptr (the previous one on a boundary)
} FIL;

typedef struct DIR {
    FFOBJID obj;
    uint32_t dptr; // offset of the current entry
    uint32_t clust;
    uint32_t sect;
    uint32_t blk_ofs; // offset of the first entry of the current name
    // The entry last read or found.
    uint8_t e_attr;
    uint8_t e_nofat;
    uint8_t e_sfn[11];
    uint16_t e_date;
    uint16_t e_time;
    uint32_t e_sclust;
    FSIZE_t e_size;
} DIR;

typedef struct FILINFO {
    FSIZE_t fsize;
    uint16_t fdate;
    uint16_t ftime;
    uint8_t fattrib;
    char altname[13];
    char fname[FF_LFN_BUF];
} FILINFO;

FRESULT f_mount(FATFS* fs, const char* path, uint8_t opt);
FRESULT f_open(FIL* fp, const char* path, uint8_t mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, uint32_t btr, uint32_t* br);
FRESULT f_write(FIL* fp, const void* buff, uint32_t btw, uint32_t* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
FRESULT f_opendir(DIR* dp, const char* path);
FRESULT f_closedir(DIR* dp);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_stat(const char* path, FILINFO* fno);
FRESULT f_unlink(const char* path);
FRESULT f_mkdir(const char* path);
FRESULT f_getfree(const char* path, uint32_t* nclst, FATFS** fatfs);
FRESULT f_getlabel(const char* path, char* label, uint32_t* vsn);
FRESULT f_setlabel(const char* label);
FRESULT f_mkfs(const char* path, uint8_t opt, uint32_t au, void* work, uint32_t len);
FRESULT f_fdisk(uint8_t pdrv, const uint32_t szt[], void* work);

// Where f_fdisk places partitions on a drive of disk_sectors: each start is
// aligned to FF_PART_ALIGN sectors, sizes of at most 100 are percentages, and
// the last partition is cut at the end of the drive. Answers the count.
#define FF_PART_ALIGN 2048
uint32_t f_fdisk_layout(uint32_t disk_sectors, const uint32_t szt[4], uint32_t start[4], uint32_t count[4]);

#define f_unmount(path) f_mount(0, path, 0)
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))

#ifdef __cplusplus
}
#endif
