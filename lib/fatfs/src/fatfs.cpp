// The library's calls: mounting, the sector window, cluster chains (FAT and
// the exFAT allocation bitmap), directories and files.
#include <fatfs/fatfs.h>

#include <string.h>

#include "fatfs_internal.h"
#include <fatfs/fatfs_unicode.h>

using namespace fatfs;

namespace {

// Registered volumes by number. The memory belongs to the caller of f_mount, so it must stay valid
// until the volume is unmounted or replaced.
FATFS* g_volumes[FF_VOLUMES];
// Copied into fs->id at a mount and from there into each opened object. After a remount the ids
// differ, and validate refuses objects opened before it.
uint16_t g_mount_id;

// Kept in FIL.flag beside the open mode. It lies outside the FA_ bits (0x01 to 0x30), and f_open
// masks the caller's mode, so it can't be set from outside.
constexpr uint8_t kFaModified = 0x40;
constexpr uint32_t kFatDirMax = kFatDirMaxEntries * kDirEntrySize; // largest FAT directory
constexpr uint32_t kExfatDirMax = 256u << 20;                      // largest exFAT directory

bool is_exfat(const FATFS* fs) {
    return fs->fs_type == FS_EXFAT;
}
uint32_t cluster_bytes(const FATFS* fs) {
    return fs->csize * kSS;
}

// ---- Sector window -------------------------------------------------------

FRESULT sync_window(FATFS* fs) {
    // Writes the window back if it is dirty. A sector of the first FAT goes to the second copy as
    // well: with fatbase 100 and fsize 10, sector 103 is also written to 113. wflag is cleared
    // after both writes succeed, so after a failure the data stays marked for another try.
    if(!fs->wflag)
        return FR_OK;
    if(disk_write(fs->pdrv, fs->win, fs->winsect, 1) != RES_OK)
        return FR_DISK_ERR;
    if(fs->n_fats == 2 && fs->winsect >= fs->fatbase && fs->winsect - fs->fatbase < fs->fsize) {
        if(disk_write(fs->pdrv, fs->win, fs->winsect + fs->fsize, 1) != RES_OK)
            return FR_DISK_ERR;
    }
    fs->wflag = 0;
    return FR_OK;
}

// Nearly every metadata access goes through this one buffer, so a pointer into fs->win is valid
// just until the next call that may move the window. Dirty content is written back first; if that
// fails, the window stays on its old sector and nothing is lost.
FRESULT move_window(FATFS* fs, uint32_t sect) {
    if(sect == fs->winsect)
        return FR_OK;
    FRESULT res = sync_window(fs);
    if(res != FR_OK)
        return res;
    if(disk_read(fs->pdrv, fs->win, sect, 1) != RES_OK) {
        // The failed read may have overwritten part of the buffer, so no real sector may be taken
        // as held.
        fs->winsect = 0xFFFFFFFF;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Points the window at a sector whose old content does not matter.
FRESULT claim_window(FATFS* fs, uint32_t sect) {
    // Nothing is read, and wflag stays clear. The window now stands for a sector whose zeros are
    // not on the medium, so the caller has to fill it and set wflag; otherwise a later move_window
    // to that sector would return the zeros as if they had been read.
    FRESULT res = sync_window(fs);
    if(res != FR_OK)
        return res;
    memset(fs->win, 0, kSS);
    fs->winsect = sect;
    return FR_OK;
}

// Writes FSInfo with a free count (kFsiUnknown: unknown).
FRESULT write_fsinfo(FATFS* fs, uint32_t free_count) {
    // Claiming flushes whatever the window held before, and the window ends up on the FSInfo
    // sector, clean.
    FRESULT res = claim_window(fs, fs->volbase + kFat32FsInfoSector);
    if(res != FR_OK)
        return res;
    fsinfo_put(fs->win, free_count, fs->last_clst);
    fs->wflag = 1;
    return sync_window(fs);
}

// Flushes the window. The FAT32 free count on the medium is made "unknown"
// at the first change; the exact count is written at unmount, so FSInfo is
// never wrong, and a sync costs no FSInfo write.
FRESULT sync_fs(FATFS* fs) {
    // The window goes out first because write_fsinfo reuses it. fsi_unknown then keeps later syncs
    // from writing FSInfo again, and CTRL_SYNC comes last so that it covers the writes before it.
    FRESULT res = sync_window(fs);
    if(res != FR_OK)
        return res;
    if(fs->fs_type == FS_FAT32 && fs->fsi_flag && !fs->fsi_unknown) {
        res = write_fsinfo(fs, kFsiUnknown);
        if(res != FR_OK)
            return res;
        fs->fsi_unknown = 1;
    }
    return disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// At unmount: the exact free count into FSInfo.
void flush_fsinfo(FATFS* fs) {
    // Runs from f_mount before a volume is dropped. It does nothing when no cluster was allocated
    // or freed since the mount, or when the drive is no longer initialised.
    if(fs->fs_type != FS_FAT32 || !fs->fsi_flag || (disk_status(fs->pdrv) & STA_NOINIT))
        return;
    if(sync_window(fs) != FR_OK)
        return;
    // A count above the number of clusters means it was not known, and is stored as unknown. The
    // flags are cleared after the write succeeds, so a failure leaves FSInfo marked as outdated.
    uint32_t count = fs->free_clst <= fs->n_fatent - kFirstCluster ? fs->free_clst : kFsiUnknown;
    if(write_fsinfo(fs, count) == FR_OK) {
        fs->fsi_flag = 0;
        fs->fsi_unknown = 0;
        disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr);
    }
}

// First sector of a data cluster, or 0 for a number outside the volume; sector 0 holds the
// partition table, so callers can use it as the error value. With database 1000 and 8 sectors per
// cluster, cluster 5 starts at 1000 + 3 * 8 = 1024.
uint32_t clst2sect(const FATFS* fs, uint32_t clst) {
    if(clst < kFirstCluster || clst >= fs->n_fatent)
        return 0;
    return fs->database + (clst - kFirstCluster) * fs->csize;
}

// ---- FAT entries ---------------------------------------------------------

// Reads a raw FAT entry (12, 16 or 32 bits), the reserved ones included.
FRESULT read_fat_entry(FATFS* fs, uint32_t clst, uint32_t* val) {
    FRESULT res;
    switch(fs->fs_type) {
    case FS_FAT12: {
        // Entries are 1.5 bytes, so cluster 5 starts at byte 7 and takes the high four bits of
        // byte 7 and the whole of byte 8. An entry can straddle sectors: cluster 341 uses byte 511
        // of one and byte 0 of the next. That is why the first byte is copied into w before the
        // window may move.
        uint32_t bc = clst + clst / 2;
        res = move_window(fs, fs->fatbase + bc / kSS);
        if(res != FR_OK)
            return res;
        uint32_t w = fs->win[bc % kSS];
        bc++;
        res = move_window(fs, fs->fatbase + bc / kSS);
        if(res != FR_OK)
            return res;
        w |= static_cast<uint32_t>(fs->win[bc % kSS]) << 8;
        *val = (clst & 1) ? (w >> 4) : (w & kFat12EntryMask);
        return FR_OK;
    }
    case FS_FAT16:
        res = move_window(fs, fs->fatbase + clst / (kSS / 2));
        if(res != FR_OK)
            return res;
        *val = ld16(fs->win + clst * 2 % kSS);
        return FR_OK;
    case FS_FAT32:
        // The top four bits of a FAT32 entry are reserved, so they are masked off here and carried
        // over unchanged in put_fat.
        res = move_window(fs, fs->fatbase + clst / (kSS / 4));
        if(res != FR_OK)
            return res;
        *val = ld32(fs->win + clst * 4 % kSS) & kFat32EntryMask;
        return FR_OK;
    default:
        // exFAT entries use the full 32 bits, with no mask.
        res = move_window(fs, fs->fatbase + clst / (kSS / 4));
        if(res != FR_OK)
            return res;
        *val = ld32(fs->win + clst * 4 % kSS);
        return FR_OK;
    }
}

// Reads the FAT entry of a data cluster.
FRESULT read_fat(FATFS* fs, uint32_t clst, uint32_t* val) {
    // Entries 0 and 1 describe no cluster and are refused here; the mount check that needs entry 0
    // calls read_fat_entry directly.
    if(clst < kFirstCluster || clst >= fs->n_fatent)
        return FR_INT_ERR;
    return read_fat_entry(fs, clst, val);
}

// Changes an entry in the window and marks it dirty. It reaches the medium when the window moves
// or is synced, and sync_window then takes care of the second FAT.
FRESULT put_fat(FATFS* fs, uint32_t clst, uint32_t val) {
    if(clst < kFirstCluster || clst >= fs->n_fatent)
        return FR_INT_ERR;
    FRESULT res;
    switch(fs->fs_type) {
    case FS_FAT12: {
        // The neighbour's four bits in the shared byte must survive. Writing 0xABC to cluster 5
        // puts C in the high half of byte 7 and 0xAB in byte 8; writing it to cluster 4 puts 0xBC
        // in byte 6 and A in the low half of byte 7.
        uint32_t bc = clst + clst / 2;
        res = move_window(fs, fs->fatbase + bc / kSS);
        if(res != FR_OK)
            return res;
        uint8_t* p = fs->win + bc % kSS;
        *p = (clst & 1) ? static_cast<uint8_t>((*p & 0x0F) | ((val & 0x0F) << 4)) : static_cast<uint8_t>(val);
        // Marked dirty before the second move, which writes this sector back if the entry
        // continues in the next one.
        fs->wflag = 1;
        bc++;
        res = move_window(fs, fs->fatbase + bc / kSS);
        if(res != FR_OK)
            return res;
        p = fs->win + bc % kSS;
        *p = (clst & 1) ? static_cast<uint8_t>(val >> 4) : static_cast<uint8_t>((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        res = move_window(fs, fs->fatbase + clst / (kSS / 2));
        if(res != FR_OK)
            return res;
        st16(fs->win + clst * 2 % kSS, static_cast<uint16_t>(val));
        fs->wflag = 1;
        return FR_OK;
    default: {
        res = move_window(fs, fs->fatbase + clst / (kSS / 4));
        if(res != FR_OK)
            return res;
        uint8_t* p = fs->win + clst * 4 % kSS;
        if(fs->fs_type == FS_FAT32)
            val = (val & kFat32EntryMask) | (ld32(p) & ~kFat32EntryMask);
        st32(p, val);
        fs->wflag = 1;
        return FR_OK;
    }
    }
}

// The cluster after clst in obj's chain; *next = 0 at the end of the chain.
FRESULT next_cluster(FFOBJID* obj, uint32_t clst, uint32_t* next) {
    // Three outcomes matter to callers: a cluster number, 0 for a proper end, and FR_INT_ERR for a
    // link that can't be part of a chain.
    FATFS* fs = obj->fs;
    if(clst < kFirstCluster || clst >= fs->n_fatent)
        return FR_INT_ERR;
    if(is_exfat(fs) && obj->nofat) {
        // A contiguous object has no FAT entries to follow, so its size decides where it ends.
        // With sclust 10, 32768-byte clusters and 70000 bytes, cluster 11 closes 65536 bytes and
        // is followed by 12; cluster 12 closes 98304 and is the last. objsize therefore has to be
        // right before this is called.
        uint64_t used = static_cast<uint64_t>(clst - obj->sclust + 1) * cluster_bytes(fs);
        *next = (used < obj->objsize && clst + 1 < fs->n_fatent) ? clst + 1 : 0;
        return FR_OK;
    }
    uint32_t v;
    FRESULT res = read_fat(fs, clst, &v);
    if(res != FR_OK)
        return res;
    // End marks lie above the highest cluster number, so one comparison recognises them.
    if(v >= fs->n_fatent) {
        *next = 0;
        return FR_OK;
    }
    // 0 (free) or 1 (reserved) in the middle of a chain means that the chain is damaged.
    if(v < kFirstCluster)
        return FR_INT_ERR;
    *next = v;
    return FR_OK;
}

// ---- exFAT allocation bitmap --------------------------------------------

FRESULT bitmap_change(FATFS* fs, uint32_t clst, uint32_t n, bool set) {
    // Bit 0 stands for cluster 2, and one sector covers 4096 clusters. Cluster 4100 is bit 4098:
    // second bitmap sector, byte 0, bit 2. The range is not checked here, so callers must keep it
    // inside the volume. After an error the bits handled so far stay changed.
    uint32_t bit = clst - kFirstCluster;
    while(n) {
        FRESULT res = move_window(fs, fs->bitbase + bit / (kSS * 8));
        if(res != FR_OK)
            return res;
        uint8_t* p = fs->win + bit / 8 % kSS;
        uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
        if(set)
            *p |= m;
        else
            *p &= static_cast<uint8_t>(~m);
        fs->wflag = 1;
        bit++;
        n--;
    }
    return FR_OK;
}

// The bitmap byte that holds clst's bit (bit (clst - 2) % 8).
FRESULT bitmap_byte(FATFS* fs, uint32_t clst, uint8_t* byte) {
    uint32_t bit = clst - kFirstCluster;
    FRESULT res = move_window(fs, fs->bitbase + bit / (kSS * 8));
    if(res == FR_OK)
        *byte = fs->win[bit / 8 % kSS];
    return res;
}

// Whether the bitmap marks all n clusters from clst used.
FRESULT clusters_used(FATFS* fs, uint32_t clst, uint32_t n, bool* used) {
    *used = true;
    // With n = 0 nothing is looked at and the answer stays true, which mount_exfat uses for a
    // volume without an up-case table.
    for(uint32_t c = clst; c < clst + n; c++) {
        uint8_t b;
        FRESULT res = bitmap_byte(fs, c, &b);
        if(res != FR_OK)
            return res;
        if(!((b >> ((c - kFirstCluster) % 8)) & 1)) {
            *used = false;
            return FR_OK;
        }
    }
    return FR_OK;
}

// Finds a free cluster at or after start, wrapping once; *found = 0 when full.
FRESULT find_free(FATFS* fs, uint32_t start, uint32_t* found) {
    // i counts the clusters examined and c is the current one. They are separate because the
    // search may begin in the middle and wrap to cluster 2, yet must stop after one round.
    uint32_t n = fs->n_fatent - kFirstCluster;
    if(start < kFirstCluster || start >= fs->n_fatent)
        start = kFirstCluster;
    uint32_t c = start;
    for(uint32_t i = 0; i < n; i++) {
        if(is_exfat(fs)) {
            uint32_t bit = c - kFirstCluster;
            uint8_t b;
            FRESULT res = bitmap_byte(fs, c, &b);
            if(res != FR_OK)
                return res;
            if(b == 0xFF && bit % 8 == 0 && c + 8 <= fs->n_fatent) { // a whole used byte
                // The loop header adds the eighth step. The shortcut applies at bit 0 of a byte
                // and when eight clusters still fit below the end; elsewhere the clusters are
                // tested one at a time.
                i += 7;
                c += 8;
                if(c >= fs->n_fatent)
                    c = kFirstCluster;
                continue;
            }
            if(!((b >> (bit % 8)) & 1)) {
                *found = c;
                return FR_OK;
            }
        } else {
            uint32_t v;
            FRESULT res = read_fat(fs, c, &v);
            if(res != FR_OK)
                return res;
            if(v == 0) {
                *found = c;
                return FR_OK;
            }
        }
        if(++c >= fs->n_fatent)
            c = kFirstCluster;
    }
    *found = 0;
    return FR_OK;
}

// delta is positive for clusters taken and negative for clusters freed. An unknown count is left
// alone, since adjusting it could turn it into a plausible but wrong number. fsi_flag records that
// the FSInfo on the medium no longer agrees.
void count_alloc(FATFS* fs, int32_t delta) {
    if(fs->free_clst <= fs->n_fatent - kFirstCluster) {
        fs->free_clst = static_cast<uint32_t>(static_cast<int32_t>(fs->free_clst) - delta);
    }
    fs->fsi_flag = 1;
}

// Adds a cluster after clst (0: the object's first); *newc = 0 when full.
FRESULT create_chain(FFOBJID* obj, uint32_t clst, uint32_t* newc) {
    FATFS* fs = obj->fs;
    *newc = 0;
    // Starting right behind clst gives a growing file the chance to stay contiguous. A new object
    // starts behind the last allocation instead.
    uint32_t start = clst ? clst + 1 : fs->last_clst + 1;
    uint32_t nc = 0;
    FRESULT res = find_free(fs, start, &nc);
    if(res != FR_OK)
        return res;
    if(nc == 0) { // counted: the free count (a hint until now) is exact
        // A full volume answers FR_OK with *newc = 0, so callers must test both. The complete
        // search has just shown that no cluster is free.
        fs->free_clst = 0;
        return FR_OK;
    }
    if(is_exfat(fs)) {
        res = bitmap_change(fs, nc, 1, true);
        if(res != FR_OK)
            return res;
        if(clst == 0) {
            // A new exFAT object begins as a contiguous run, with no FAT entry written. The caller
            // stores the first cluster in obj->sclust; that isn't done here.
            obj->nofat = 1;
        } else if(obj->nofat && nc != clst + 1) { // the run breaks: write it as a chain
            // The run had no FAT entries, so its inner links must exist before the object can be
            // followed as a chain. For the run 10 to 12 continued at 20, this loop writes 10 to 11
            // and 11 to 12; the code below then ends 20 and links 12 to it.
            for(uint32_t c = obj->sclust; c < clst; c++) {
                res = put_fat(fs, c, c + 1);
                if(res != FR_OK)
                    return res;
            }
            obj->nofat = 0;
        }
        if(!obj->nofat) {
            res = put_fat(fs, nc, fat_eoc(fs->fs_type));
            if(res == FR_OK && clst)
                res = put_fat(fs, clst, nc);
            if(res != FR_OK)
                return res;
        }
    } else {
        // The new cluster gets its end mark before the old end points at it, so the chain doesn't
        // lead into an entry still marked free.
        res = put_fat(fs, nc, fat_eoc(fs->fs_type));
        if(res == FR_OK && clst)
            res = put_fat(fs, clst, nc);
        if(res != FR_OK)
            return res;
    }
    // Reached after the FAT or bitmap changes succeeded, so the hint and the free count don't move
    // for a failed allocation.
    fs->last_clst = nc;
    count_alloc(fs, 1);
    *newc = nc;
    return FR_OK;
}

// Frees the chain from clst on; pclst (when not 0) becomes its new end.
// A chain without FAT ends where the object's size says.
FRESULT remove_chain(FFOBJID* obj, uint32_t clst, uint32_t pclst) {
    FATFS* fs = obj->fs;
    FRESULT res;
    if(clst < kFirstCluster || clst >= fs->n_fatent)
        return FR_INT_ERR;
    if(is_exfat(fs) && obj->nofat) {
        // A run of 3 clusters from 10 has end 13, so clst 11 frees 11 and 12. The length comes
        // from objsize, so a caller that shrinks an object must lower objsize after this call, not
        // before. pclst plays no part here, as there is no FAT entry to mark.
        uint64_t total = (obj->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
        uint64_t end = obj->sclust + total;
        if(end > fs->n_fatent)
            end = fs->n_fatent;
        if(clst < end) {
            res = bitmap_change(fs, clst, static_cast<uint32_t>(end - clst), false);
            if(res != FR_OK)
                return res;
            count_alloc(fs, -static_cast<int32_t>(end - clst));
        }
        return FR_OK;
    }
    if(pclst) {
        // The part that is kept is closed first, so it no longer leads into the clusters freed
        // below.
        res = put_fat(fs, pclst, fat_eoc(fs->fs_type));
        if(res != FR_OK)
            return res;
    }
    // The bound stops a chain that loops. The link is read before the cluster is freed, because
    // freeing on FAT12/16/32 overwrites it.
    for(uint32_t guard = 0; guard < fs->n_fatent; guard++) {
        uint32_t nxt;
        res = read_fat(fs, clst, &nxt);
        if(res != FR_OK)
            return res;
        if(nxt == 0)
            return FR_INT_ERR; // already free: a broken chain
        if(is_exfat(fs)) {
            // On exFAT the bitmap decides what is free, so the old FAT entry is left as it was.
            res = bitmap_change(fs, clst, 1, false);
        } else {
            res = put_fat(fs, clst, 0);
        }
        if(res != FR_OK)
            return res;
        count_alloc(fs, -1);
        if(nxt >= fs->n_fatent)
            return FR_OK;
        if(nxt < kFirstCluster)
            return FR_INT_ERR;
        clst = nxt;
    }
    return FR_INT_ERR;
}

// Walks n clusters on from sclust; FR_INT_ERR when the chain is shorter.
FRESULT walk_chain(FFOBJID* obj, uint32_t n, uint32_t* clst) {
    // n = 0 answers sclust itself without checking it. The walk starts at the front each time, so
    // its cost grows with n.
    uint32_t c = obj->sclust;
    for(uint32_t i = 0; i < n; i++) {
        uint32_t nxt;
        FRESULT res = next_cluster(obj, c, &nxt);
        if(res != FR_OK)
            return res;
        if(nxt == 0)
            return FR_INT_ERR;
        c = nxt;
    }
    *clst = c;
    return FR_OK;
}

// Writes zeros over a whole cluster through the window.
FRESULT zero_cluster(FATFS* fs, uint32_t clst) {
    // Each sector is written at once instead of staying dirty, because the next claim would have
    // to flush it anyway. Afterwards the window is clean and holds the cluster's last sector, so
    // earlier pointers into it no longer fit.
    uint32_t sect = clst2sect(fs, clst);
    for(uint32_t i = 0; i < fs->csize; i++) {
        FRESULT res = claim_window(fs, sect + i);
        if(res != FR_OK)
            return res;
        fs->wflag = 1;
        res = sync_window(fs);
        if(res != FR_OK)
            return res;
    }
    return FR_OK;
}

// ---- Validation and mounting --------------------------------------------

FRESULT validate(FFOBJID* obj, FATFS** rfs) {
    // An object is usable while its volume is mounted, the mount id matches and the drive reports
    // itself initialised. The id test catches a file or directory opened before a remount. rfs may
    // be null when the caller doesn't need the volume.
    if(!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id || (disk_status(obj->fs->pdrv) & STA_NOINIT)) {
        if(rfs)
            *rfs = nullptr;
        return FR_INVALID_OBJECT;
    }
    if(rfs)
        *rfs = obj->fs;
    return FR_OK;
}

// Parses "N:" at the front of a path; answers the volume or -1.
int parse_volume(const char** path) {
    const char* p = *path;
    if(!p)
        return -1;
    // "1:/x" gives volume 1 and leaves "/x"; "2:" is refused because there are two volumes. The
    // path pointer isn't moved when there is no prefix.
    if(p[0] >= '0' && p[0] <= '9' && p[1] == ':') {
        int vol = p[0] - '0';
        if(vol >= FF_VOLUMES)
            return -1;
        *path = p + 2;
        return vol;
    }
    // Without a numeric prefix the path belongs to volume 0, but a colon in its first component is
    // taken for an unknown drive name. The scan stops at the first separator, and create_name
    // rejects colons further on.
    for(const char* q = p; *q && *q != '/' && *q != '\\'; q++) {
        if(*q == ':')
            return -1;
    }
    return 0;
}

// Loads the volume's up-case table as its differences from the built-in
// mapping; differences beyond the room keep the built-in mapping.
FRESULT load_upcase(FATFS* fs, uint32_t clst, uint64_t bytes) {
    // The table is read as one contiguous extent from clst. Its length is bounded by the room left
    // in the heap and by the largest table of 16-bit units before any sector is read.
    uint32_t sect = clst2sect(fs, clst);
    uint64_t room = static_cast<uint64_t>(fs->n_fatent - clst) * cluster_bytes(fs);
    if(!sect || bytes < 2 || bytes > kUpcaseChars * 2 || bytes > room)
        return FR_NO_FILESYSTEM;
    // idx is the character the next unit describes. A plain unit maps one character, while the run
    // mark followed by a count covers that many characters that map to themselves. So mark, 5
    // advances idx by five.
    uint32_t idx = 0;
    bool run = false;
    for(uint64_t off = 0; off + 1 < bytes && idx < kUpcaseChars; off += 2) {
        FRESULT res = move_window(fs, sect + static_cast<uint32_t>(off / kSS));
        if(res != FR_OK)
            return res;
        uint16_t v = ld16(fs->win + off % kSS);
        if(run) { // identity over a run
            for(uint32_t end = idx + v; idx < end && idx < kUpcaseChars; idx++) {
                // Inside a run the volume says "unchanged"; where the built-in mapping disagrees,
                // the character is recorded as mapping to itself. Since idx only rises, the pairs
                // come out sorted, which ex_upcase needs for its binary search.
                if(fatfs_wtoupper(static_cast<uint16_t>(idx)) != idx && fs->n_upcase < FF_UPCASE_DELTA) {
                    fs->upcase[fs->n_upcase++] = {static_cast<uint16_t>(idx), static_cast<uint16_t>(idx)};
                }
            }
            run = false;
        } else if(v == kUpcaseRun) {
            run = true;
        } else {
            if(fatfs_wtoupper(static_cast<uint16_t>(idx)) != v && fs->n_upcase < FF_UPCASE_DELTA) {
                fs->upcase[fs->n_upcase++] = {static_cast<uint16_t>(idx), v};
            }
            idx++;
        }
    }
    fs->upcase_len = idx > kUpcaseChars ? kUpcaseChars : idx;
    return FR_OK;
}

uint16_t ex_upcase(const FATFS* fs, uint16_t ch) {
    // Characters beyond the volume's table have no mapping and stay as they are, even if the
    // built-in table would change them.
    if(ch >= fs->upcase_len)
        return ch;
    // Finds the first recorded pair not below ch. If it is for ch, its mapping wins; otherwise the
    // volume agrees with the built-in table.
    uint32_t lo = 0, hi = fs->n_upcase;
    while(lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if(fs->upcase[mid].from < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < fs->n_upcase && fs->upcase[lo].from == ch) ? fs->upcase[lo].to : fatfs_wtoupper(ch);
}

uint16_t name_upcase(const FATFS* fs, uint16_t ch) {
    return is_exfat(fs) ? ex_upcase(fs, ch) : fatfs_wtoupper(ch);
}

bool is_pow2(uint32_t v) {
    return v && !(v & (v - 1));
}

// A volume that fails a check on its structure: not mounted. (A blank card
// or partition is no damage and carries no note.)
FRESULT refuse(FATFS* fs, const char* why) {
    fs->check_note = why;
    return FR_NO_FILESYSTEM;
}

// A volume whose allocation cannot be trusted: mounted read-only, so
// nothing is ever allocated over what it holds.
void degrade(FATFS* fs, const char* why) {
    // Unlike refuse, this lets the mount go on. The first reason found is kept, since later ones
    // often follow from it.
    fs->ro = 1;
    if(!fs->check_note)
        fs->check_note = why;
}

// Walks the root directory's chain (FAT32, exFAT): it must end within the
// largest directory, and on exFAT the bitmap must mark each cluster used.
FRESULT check_root_chain(FATFS* fs) {
    // nofat stays 0 in this temporary object, so next_cluster follows the root through the FAT and
    // the missing size doesn't matter.
    FFOBJID dir = {};
    dir.fs = fs;
    dir.sclust = fs->dirbase;
    // The largest directory in clusters, plus one. For exFAT with 32 KiB clusters that is 8192 +
    // 1, so a chain still going after 8193 clusters is taken for a loop.
    uint32_t limit = (is_exfat(fs) ? kExfatDirMax : kFatDirMax) / cluster_bytes(fs) + 1;
    uint32_t c = fs->dirbase;
    for(uint32_t n = 0; c; n++) {
        if(n == limit) {
            degrade(fs, "root directory chain loops");
            return FR_OK;
        }
        if(is_exfat(fs)) {
            bool used;
            FRESULT res = clusters_used(fs, c, 1, &used);
            if(res != FR_OK)
                return res;
            if(!used)
                degrade(fs, "exFAT bitmap does not mark its own structures used");
        }
        FRESULT res = next_cluster(&dir, c, &c);
        // A damaged link costs write access but not the mount. Disk errors are passed on, because
        // they say nothing about the structure.
        if(res == FR_INT_ERR) {
            degrade(fs, "root directory chain broken");
            return FR_OK;
        }
        if(res != FR_OK)
            return res;
    }
    return FR_OK;
}

bool is_volume_type(uint8_t type) {
    switch(type) {
    case kPartFat12:
    case kPartFat16Small:
    case kPartFat16:
    case kPartExfat:
    case kPartFat32Chs:
    case kPartFat32Lba:
    case kPartFat16Lba:
        return true;
    default:
        return false;
    }
}

// Reads the MBR into the window and checks the volume's entry: a volume
// type, inside the card, sharing no sector with another entry. A GPT card
// (one entry 0xEE, hybrid or not) is refused: its layout is in the GPT,
// which this library does not read.
FRESULT check_partition(FATFS* fs) {
    // On success the MBR is still in the window, and mount_volume reads the partition's start and
    // size from it without loading it again.
    FRESULT res = move_window(fs, 0);
    if(res != FR_OK)
        return res;
    if(!has_boot_signature(fs->win))
        return FR_NO_FILESYSTEM; // blank: nothing to report
    uint32_t card = 0;
    if(disk_ioctl(fs->pdrv, GET_SECTOR_COUNT, &card) != RES_OK)
        return FR_DISK_ERR;
    uint32_t self = vol_partition(fs->vol) - 1u;
    const uint8_t* pe = fs->win + mbr_entry(self);
    // 64-bit sums, so a start and count near the 32-bit limit can't wrap round and appear to lie
    // inside the card.
    uint64_t start = ld32(pe + kPteStartLba), end = start + ld32(pe + kPteSectorCount);
    // Tested before the volume's own type, so that a GPT card is reported as one whichever entry
    // carries the mark.
    for(uint32_t i = 0; i < kMbrEntries; i++) {
        if(fs->win[mbr_entry(i) + kPteType] == kPartGptProtective)
            return refuse(fs, "GPT partition table");
    }
    if(pe[kPteType] == kPartEmpty)
        return FR_NO_FILESYSTEM;
    if(!is_volume_type(pe[kPteType]))
        return refuse(fs, "partition type is not a FAT or exFAT volume");
    if(start == 0 || end == start || end > card)
        return refuse(fs, "partition outside the card");
    for(uint32_t i = 0; i < kMbrEntries; i++) {
        const uint8_t* oe = fs->win + mbr_entry(i);
        uint64_t os = ld32(oe + kPteStartLba), oend = os + ld32(oe + kPteSectorCount);
        // The ranges exclude their end sector. A partition from 2048 to 526336 and one starting at
        // 526336 touch but don't overlap.
        if(i != self && oe[kPteType] != kPartEmpty && os < end && start < oend)
            return refuse(fs, "partition overlaps another");
    }
    return FR_OK;
}

FRESULT mount_exfat(FATFS* fs, uint32_t bsect, uint32_t psize) {
    // b points into the window, so the boot sector's fields are copied into locals before the
    // first call that moves it.
    const uint8_t* b = fs->win;
    uint64_t vol_len = ld64(b + kExfatVolumeLength);
    uint32_t fat_off = ld32(b + kExfatFatOffset), fat_len = ld32(b + kExfatFatLength);
    uint32_t heap_off = ld32(b + kExfatHeapOffset), ncl = ld32(b + kExfatClusterCount);
    uint32_t root = ld32(b + kExfatRootCluster);
    uint8_t shift = b[kExfatSectorsPerClusterShift], nfats = b[kExfatNumFats];
    // Just the major byte of the revision has to match; a different minor number is accepted.
    if(b[kExfatBytesPerSectorShift] != kSectorShift || shift > kExfatMaxClusterShift ||
       ld16(b + kExfatRevision) >> 8 != kExfatRevision1_00 >> 8) {
        return refuse(fs, "exFAT boot sector: bad sector size, cluster size or revision");
    }
    if(nfats != 1)
        return refuse(fs, "exFAT volume with two FATs");
    uint32_t csize = 1u << shift;
    const uint32_t boot_regions = 2 * kExfatBootRegionSectors;
    if(vol_len < boot_regions || vol_len > psize)
        return refuse(fs, "exFAT volume length outside its partition");
    // Enforces the order boot regions, FAT, heap, end of volume, without overlap. The FAT must
    // also have an entry for each cluster plus the two reserved ones, so later FAT lookups stay
    // inside it. The sums are 64-bit to rule out wrapping.
    if(ncl < 1 || ncl > kExfatMaxClusters || fat_off < boot_regions || heap_off < fat_off ||
       static_cast<uint64_t>(fat_off) + fat_len > heap_off ||
       static_cast<uint64_t>(heap_off) + static_cast<uint64_t>(ncl) * csize > vol_len ||
       static_cast<uint64_t>(fat_len) * (kSS / 4) < static_cast<uint64_t>(ncl) + kFirstCluster) {
        return refuse(fs, "exFAT FAT, heap or cluster count outside the volume");
    }
    fs->serial = ld32(b + kExfatSerial);
    fs->n_fats = 1;
    fs->csize = csize;
    fs->n_fatent = ncl + kFirstCluster;
    fs->fsize = fat_len;
    fs->volbase = bsect;
    fs->fatbase = bsect + fat_off;
    fs->database = bsect + heap_off;
    fs->dirbase = root;
    fs->fs_type = FS_EXFAT; // needed by the chain walk below
    if(root < kFirstCluster || root >= fs->n_fatent)
        return refuse(fs, "exFAT root directory outside the heap");

    // Root directory: find the bitmap and the up-case table.
    FFOBJID dir = {};
    // The root has no entry of its own that could mark it contiguous, so it is followed through
    // the FAT.
    dir.fs = fs;
    dir.sclust = root;
    uint32_t clst = root, bitmap = 0, upcase = 0;
    uint64_t bitmap_len = 0, upcase_len = 0;
    bool done = false;
    // The guard limits the walk to the largest directory, so a looping chain ends here. The first
    // bitmap and the first up-case table found are used; later entries of the same kind are
    // ignored.
    for(uint32_t guard = 0; !done && guard < kExfatDirMax / cluster_bytes(fs); guard++) {
        uint32_t sect = clst2sect(fs, clst);
        for(uint32_t s = 0; !done && s < fs->csize; s++) {
            FRESULT res = move_window(fs, sect + s);
            if(res != FR_OK)
                return res;
            for(uint32_t o = 0; o < kSS; o += kDirEntrySize) {
                const uint8_t* e = fs->win + o;
                uint8_t type = e[kExfatEntryType];
                if(type == kDirEnd) {
                    done = true;
                    break;
                }
                if(type == kExfatEntryBitmap && !(e[kExfatBitmapFlags] & kExfatBitmapSecond) && !bitmap) {
                    bitmap = ld32(e + kExfatFirstCluster);
                    bitmap_len = ld64(e + kExfatDataLength);
                }
                if(type == kExfatEntryUpcase && !upcase) {
                    upcase = ld32(e + kExfatFirstCluster);
                    upcase_len = ld64(e + kExfatDataLength);
                }
            }
        }
        if(done)
            break;
        uint32_t nxt;
        FRESULT res = next_cluster(&dir, clst, &nxt);
        if(res != FR_OK)
            return refuse(fs, "exFAT root directory chain broken");
        if(!nxt)
            break;
        clst = nxt;
    }
    uint64_t bits_needed = (static_cast<uint64_t>(ncl) + 7) / 8;
    // One bit per cluster, rounded up twice. A million clusters need 125000 bytes, which take 4
    // clusters of 32 KiB.
    uint32_t bitmap_clusters = static_cast<uint32_t>((bits_needed + cluster_bytes(fs) - 1) / cluster_bytes(fs));
    if(!bitmap || bitmap < kFirstCluster || bitmap >= fs->n_fatent || bitmap_len < bits_needed ||
       bitmap_clusters > fs->n_fatent - bitmap) {
        return refuse(fs, "exFAT allocation bitmap missing or outside the heap");
    }
    // From here on the bitmap is addressed as a plain sector range from bitbase, without following
    // a chain. That is why its whole extent was checked against the heap above.
    fs->bitbase = clst2sect(fs, bitmap);
    fs->upcase_len = kUpcaseChars; // without a table: the built-in mapping
    fs->n_upcase = 0;
    uint32_t upcase_clusters = 0;
    if(upcase) {
        FRESULT res = load_upcase(fs, upcase, upcase_len);
        // load_upcase answers this for a table that doesn't fit its place. Refusing here adds the
        // note; disk errors go through unchanged.
        if(res == FR_NO_FILESYSTEM)
            return refuse(fs, "exFAT up-case table outside the heap");
        if(res != FR_OK)
            return res;
        upcase_clusters = static_cast<uint32_t>((upcase_len + cluster_bytes(fs) - 1) / cluster_bytes(fs));
    }
    // The structures' own clusters: apart, and marked used in the bitmap.
    uint32_t s_first[2] = {bitmap, upcase}, s_count[2] = {bitmap_clusters, upcase_clusters};
    for(uint32_t i = 0; i < 2; i++) {
        bool used;
        FRESULT res = clusters_used(fs, s_first[i], s_count[i], &used);
        if(res != FR_OK)
            return res;
        if(!used)
            degrade(fs, "exFAT bitmap does not mark its own structures used");
        // The unsigned difference is evaluated after root >= s_first, so it can't wrap. An absent
        // table has a count of 0 and is skipped.
        if(s_count[i] && root >= s_first[i] && root - s_first[i] < s_count[i])
            return refuse(fs, "exFAT allocation bitmap or up-case table over the root directory");
    }
    if(upcase && bitmap < upcase + upcase_clusters && upcase < bitmap + bitmap_clusters)
        return refuse(fs, "exFAT allocation bitmap over the up-case table");
    FRESULT res = check_root_chain(fs);
    if(res != FR_OK)
        return res;
    // Unknown until f_getfree counts it. last_clst = 1 makes the first search begin at cluster 2.
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 1;
    return FR_OK;
}

FRESULT mount_fat(FATFS* fs, uint32_t bsect, uint32_t psize) {
    const uint8_t* b = fs->win;
    const char* bad_bpb = "FAT boot sector: inconsistent BPB";
    if(ld16(b + kBpbBytesPerSector) != kSS)
        return refuse(fs, bad_bpb);
    uint32_t csize = b[kBpbSectorsPerCluster];
    uint32_t rsv = ld16(b + kBpbReservedSectors);
    uint32_t nfats = b[kBpbNumFats];
    uint32_t nroot = ld16(b + kBpbRootEntries);
    // The 16-bit total and FAT size count when they are not zero; otherwise the 32-bit fields hold
    // the value.
    uint32_t tot = ld16(b + kBpbTotalSectors16) ? ld16(b + kBpbTotalSectors16) : ld32(b + kBpbTotalSectors32);
    uint32_t fsize = ld16(b + kBpbFatSize16) ? ld16(b + kBpbFatSize16) : ld32(b + kBpb32FatSize);
    const uint32_t entries_per_sector = kSS / kDirEntrySize;
    uint8_t media = b[kBpbMedia];
    if(!is_pow2(csize) || rsv == 0 || (nfats != 1 && nfats != 2) || nroot % entries_per_sector || fsize == 0)
        return refuse(fs, bad_bpb);
    // Sectors before the first cluster: reserved area, FATs, fixed root. With 1 reserved sector,
    // two FATs of 200 and 512 root entries at 16 a sector, that is 1 + 400 + 32 = 433.
    uint64_t sysect = static_cast<uint64_t>(rsv) + static_cast<uint64_t>(fsize) * nfats + nroot / entries_per_sector;
    if(tot <= sysect)
        return refuse(fs, bad_bpb);
    if(tot > psize)
        return refuse(fs, "FAT volume larger than its partition");
    uint32_t ncl = static_cast<uint32_t>((tot - sysect) / csize);
    if(ncl == 0)
        return refuse(fs, bad_bpb);
    // The number of clusters alone decides the FAT type; no type text in the boot sector is
    // consulted.
    uint8_t type = ncl <= kFat12MaxClusters ? FS_FAT12 : ncl <= kFat16MaxClusters ? FS_FAT16 : FS_FAT32;
    if(type == FS_FAT32 && ncl > kFat32MaxClusters)
        return refuse(fs, bad_bpb);
    uint64_t entries = static_cast<uint64_t>(ncl) + kFirstCluster;
    // The FAT must have room for an entry per cluster plus the two reserved ones. For FAT12, 4000
    // clusters mean 4002 entries of 1.5 bytes, or 6003 bytes, so 12 sectors pass and 11 don't.
    uint64_t fat_bytes = type == FS_FAT12 ? (entries * 3 + 1) / 2 : type == FS_FAT16 ? entries * 2 : entries * 4;
    if(static_cast<uint64_t>(fsize) * kSS < fat_bytes)
        return refuse(fs, bad_bpb);
    if(type == FS_FAT32) {
        if(nroot != 0 || ld16(b + kBpbFatSize16) != 0 || ld16(b + kBpb32FsVersion) != 0)
            return refuse(fs, bad_bpb);
        fs->dirbase = ld32(b + kBpb32RootCluster);
        if(fs->dirbase < kFirstCluster || fs->dirbase >= ncl + kFirstCluster)
            return refuse(fs, "FAT32 root directory outside the volume");
        fs->serial = ld32(b + kBpb32Ext + kExtVolumeId);
    } else {
        if(nroot == 0)
            return refuse(fs, bad_bpb);
        // On FAT12/16 the root is a fixed area behind the FATs, so dirbase is a sector here and a
        // cluster number on FAT32.
        fs->dirbase = bsect + rsv + fsize * nfats;
        fs->serial = ld32(b + kBpb16Ext + kExtVolumeId);
    }
    // Read now, because the window leaves the boot sector when FSInfo is loaded and b would then
    // point at other data.
    uint16_t fsinfo = type == FS_FAT32 ? ld16(b + kBpb32FsInfo) : 0;
    fs->fs_type = type;
    fs->n_fats = static_cast<uint8_t>(nfats);
    fs->csize = csize;
    fs->n_fatent = ncl + kFirstCluster;
    fs->fsize = fsize;
    fs->n_rootdir = static_cast<uint16_t>(nroot);
    fs->volbase = bsect;
    fs->fatbase = bsect + rsv;
    fs->database = static_cast<uint32_t>(bsect + sysect);
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 1;
    if(type == FS_FAT32 && fsinfo == kFat32FsInfoSector && rsv > kFat32FsInfoSector) {
        FRESULT res = move_window(fs, bsect + kFat32FsInfoSector);
        if(res != FR_OK)
            return res;
        const uint8_t* f = fs->win;
        if(ld32(f + kFsiLeadSig) == kFsiLeadSigValue && ld32(f + kFsiStrucSig) == kFsiStrucSigValue &&
           ld32(f + kFsiTrailSig) == kFsiTrailSigValue) {
            // Both values are hints from the medium and are used if they lie within the volume.
            // Otherwise the count stays unknown and the search starts from the front.
            uint32_t fc = ld32(f + kFsiFreeCount), nx = ld32(f + kFsiNextFree);
            if(fc <= ncl)
                fs->free_clst = fc;
            if(nx >= kFirstCluster && nx < fs->n_fatent)
                fs->last_clst = nx;
        }
    }
    // Entry 0 repeats the media byte with every other bit set: anything
    // else (a zeroed FAT) is a FAT that cannot be trusted to allocate from.
    uint32_t fat0;
    FRESULT res = read_fat_entry(fs, 0, &fat0);
    if(res != FR_OK)
        return res;
    // With an end mark of 0xFFFF and media byte 0xF8, the entry has to read 0xFFF8.
    if(fat0 != (media | (fat_eoc(type) & ~0xFFu)))
        degrade(fs, "first FAT's reserved entry does not match the media byte");
    return type == FS_FAT32 ? check_root_chain(fs) : FR_OK;
}

// Classifies a sector as an exFAT (2), FAT (1) boot sector or neither (0).
int boot_kind(const uint8_t* b) {
    // exFAT is tested first, by its name field, because its boot sector can start with a jump that
    // the FAT test would accept too.
    if(!has_boot_signature(b))
        return 0;
    if(memcmp(b + kExfatFsName, kExfatFsNameValue, kBsOemNameLen) == 0)
        return 2;
    const uint8_t* jump = b + kBsJumpBoot;
    if((jump[0] == kJumpShort && jump[2] == kNop) || jump[0] == kJumpNear)
        return 1;
    return 0;
}

// ---- Directory position --------------------------------------------------

uint32_t dir_limit(const DIR* dp) {
    // Upper bound for a position in bytes. A size of 0 means that it isn't recorded, as for the
    // exFAT root, and the general maximum applies.
    FATFS* fs = dp->obj.fs;
    if(!is_exfat(fs))
        return kFatDirMax;
    if(dp->obj.objsize && dp->obj.objsize < kExfatDirMax)
        return static_cast<uint32_t>(dp->obj.objsize);
    return kExfatDirMax;
}

// Places dp at a byte offset by walking the chain from its start. dptr, clust and sect belong
// together and are set here or advanced by dir_next. The entry itself isn't loaded; that takes
// dir_load.
FRESULT dir_sdi(DIR* dp, uint32_t ofs) {
    FATFS* fs = dp->obj.fs;
    if(ofs % kDirEntrySize || ofs >= dir_limit(dp))
        return FR_INT_ERR;
    dp->dptr = ofs;
    uint32_t clst = dp->obj.sclust;
    // Cluster 0 on FAT12/16 stands for the fixed root area, which has no chain and is limited by
    // its entry count. clust = 0 tells dir_next the same.
    if(clst == 0 && !is_exfat(fs) && fs->fs_type != FS_FAT32) { // fixed root
        if(ofs / kDirEntrySize >= fs->n_rootdir)
            return FR_INT_ERR;
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / kSS;
        return FR_OK;
    }
    if(clst == 0)
        return FR_INT_ERR;
    FRESULT res = walk_chain(&dp->obj, ofs / cluster_bytes(fs), &clst);
    if(res != FR_OK)
        return res;
    dp->clust = clst;
    // With 8 sectors per cluster, offset 5024 lies one cluster on, in sector 9 % 8 = 1 of it, and
    // the entry is at byte 416 of that sector.
    dp->sect = clst2sect(fs, clst) + ofs / kSS % fs->csize;
    return FR_OK;
}

// Valid after dir_load and until the window moves, so callers fetch the pointer again after
// dir_next and another load.
uint8_t* dir_entry(DIR* dp) {
    return dp->obj.fs->win + dp->dptr % kSS;
}

FRESULT dir_load(DIR* dp) {
    return move_window(dp->obj.fs, dp->sect);
}

FRESULT update_exfat_entry(FFOBJID* obj, bool dir_growth);

// Moves to the next entry; at the end FR_NO_FILE, or with stretch a new
// zeroed cluster is added (FR_DENIED when the volume or directory is full).
FRESULT dir_next(DIR* dp, bool stretch) {
    FATFS* fs = dp->obj.fs;
    // dptr is changed at the very end, so a failed step leaves the offset on the old entry. sect =
    // 0 marks the end of the directory, and dir_read answers FR_NO_FILE for it from then on.
    uint32_t ofs = dp->dptr + kDirEntrySize;
    if(ofs >= (is_exfat(fs) ? kExfatDirMax : kFatDirMax)) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    // An exFAT sub-directory ends at its recorded size. Growing it is allowed on a cluster
    // boundary, since it is extended by whole clusters.
    if(is_exfat(fs) && dp->obj.objsize && ofs >= dp->obj.objsize && (!stretch || ofs % cluster_bytes(fs))) {
        dp->sect = 0;
        return stretch ? FR_INT_ERR : FR_NO_FILE;
    }
    if(ofs % kSS == 0) {
        if(dp->clust == 0) { // fixed root
            if(ofs / kDirEntrySize >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if(ofs / kSS % fs->csize == 0) {
            uint32_t nxt = 0;
            // At the recorded size the chain isn't consulted, so a cluster linked beyond it isn't
            // mistaken for directory content.
            bool at_size = is_exfat(fs) && dp->obj.objsize && ofs >= dp->obj.objsize;
            if(!at_size) {
                FRESULT res = next_cluster(&dp->obj, dp->clust, &nxt);
                if(res != FR_OK)
                    return res;
            }
            if(nxt == 0) {
                if(!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                FRESULT res = create_chain(&dp->obj, dp->clust, &nxt);
                if(res != FR_OK)
                    return res;
                if(nxt == 0)
                    return FR_DENIED;
                // Zeroed before use, because a zero type byte is the end mark. Old data in the
                // cluster would otherwise be read as entries.
                res = zero_cluster(fs, nxt);
                if(res != FR_OK)
                    return res;
                // The parent's entry holds a sub-directory's size and its contiguous flag, and the
                // growth may have changed both. The root keeps objsize 0 and has no such entry.
                if(is_exfat(fs) && dp->obj.objsize) { // a sub-directory: record its new size
                    dp->obj.objsize += cluster_bytes(fs);
                    res = update_exfat_entry(&dp->obj, true);
                    if(res != FR_OK)
                        return res;
                }
            }
            dp->clust = nxt;
            dp->sect = clst2sect(fs, nxt);
        } else {
            dp->sect++;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// ---- Names ---------------------------------------------------------------

// Entries needed for an exFAT name of n units.
uint32_t exfat_name_entries(uint32_t n) {
    // At 15 units an entry, a name of 20 units takes 2.
    return (n + kExfatNameChars - 1) / kExfatNameChars;
}

// Rotate right by one, then add, over the raw 11 bytes. Long-name parts store this sum, which ties
// them to the short entry that follows them.
uint8_t sfn_sum(const uint8_t* sfn) {
    uint8_t sum = 0;
    for(uint32_t i = 0; i < kSfnLen; i++)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    return sum;
}

// Hashes the upper-case form, low byte before high byte, so names that differ just in case get the
// same value.
uint16_t exfat_name_hash(const FATFS* fs, const uint16_t* name, uint32_t n) {
    uint16_t h = 0;
    for(uint32_t i = 0; i < n; i++) {
        uint16_t c = ex_upcase(fs, name[i]);
        h = static_cast<uint16_t>(((h & 1) ? 0x8000 : 0) + (h >> 1) + (c & 0xFF));
        h = static_cast<uint16_t>(((h & 1) ? 0x8000 : 0) + (h >> 1) + (c >> 8));
    }
    return h;
}

// Takes the next path component into fs->name. Answers FR_OK with *last set
// when nothing but separators follows.
FRESULT create_name(FATFS* fs, const char** path, bool* last) {
    // fs->name is scratch space shared by the calls on a volume. It must stay untouched between
    // the lookup that fails to find a name and the dir_register that creates it.
    const char* p = *path;
    uint32_t n = 0;
    bool dots_only = true;
    while(*p && *p != '/' && *p != '\\') {
        uint32_t c = fatfs_utf8_next(&p);
        if(c == 0xFFFFFFFF || fatfs_char_is_invalid(c))
            return FR_INVALID_NAME;
        if(c != '.')
            dots_only = false;
        uint32_t units = c >= 0x10000 ? 2 : 1;
        if(n + units > FF_MAX_LFN)
            return FR_INVALID_NAME;
        // Characters above 0xFFFF become a surrogate pair and count as two units: U+1F600 is
        // stored as D83D DE00.
        if(units == 2) {
            fs->name[n++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            fs->name[n++] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            fs->name[n++] = static_cast<uint16_t>(c);
        }
    }
    if(dots_only && n > 0 && n <= 2)
        return FR_INVALID_NAME; // "." and ".."
    // Trailing dots and spaces are dropped, so "a. " names the same entry as "a". A component made
    // up of nothing else is refused.
    while(n && (fs->name[n - 1] == ' ' || fs->name[n - 1] == '.'))
        n--;
    if(n == 0)
        return FR_INVALID_NAME;
    fs->name[n] = 0;
    fs->name_len = static_cast<uint16_t>(n);
    // Swallowing the separators here makes "dir/" end on its last component, just as "dir" does.
    while(*p == '/' || *p == '\\')
        p++;
    *last = *p == 0;
    *path = p;
    return FR_OK;
}

bool names_equal(const FATFS* fs, const uint16_t* a, uint32_t na, const uint16_t* b, uint32_t nb) {
    if(na != nb)
        return false;
    // The case mapping is looked up just for units that differ, which saves a table search for the
    // rest.
    for(uint32_t i = 0; i < na; i++) {
        if(a[i] != b[i] && name_upcase(fs, a[i]) != name_upcase(fs, b[i]))
            return false;
    }
    return true;
}

// Room for the display form of a short name: the dot and the zero added.
constexpr uint32_t kSfnDisplayLen = kSfnLen + 2;

// The display form of a short entry name, honouring the lower-case flags.
uint32_t sfn_display(const uint8_t* sfn, uint8_t ntres, uint16_t* out) {
    uint32_t n = 0;
    // "README  TXT" becomes "README.TXT", or "readme.TXT" with the base flag set. Padding is
    // skipped before the dot is considered, so a name without an extension gets no dot.
    for(uint32_t i = 0; i < kSfnLen; i++) {
        uint8_t c = sfn[i];
        if(c == ' ')
            continue;
        if(i == kSfnBaseLen)
            out[n++] = '.';
        // A first byte equal to the deleted mark is stored as an escape value; it is turned back
        // here.
        if(i == 0 && c == kDirE5Escape)
            c = kDirDeleted;
        uint16_t w = fatfs_oem2uni(c);
        if(w >= 'A' && w <= 'Z' && (ntres & (i < kSfnBaseLen ? kNtResLowerBase : kNtResLowerExt)))
            w = static_cast<uint16_t>(w - 'A' + 'a');
        out[n++] = w;
    }
    out[n] = 0;
    return n;
}

void fill_entry_fat(DIR* dp, const uint8_t* e) {
    dp->e_attr = e[kDirAttr] & kAttrMask;
    dp->e_nofat = 0;
    memcpy(dp->e_sfn, e + kDirName, kSfnLen);
    dp->e_time = ld16(e + kDirWrtTime);
    dp->e_date = ld16(e + kDirWrtDate);
    // Other FAT types don't use the high half for a cluster number, so it is ignored there.
    uint32_t hi = dp->obj.fs->fs_type == FS_FAT32 ? ld16(e + kDirClusHi) : 0;
    dp->e_sclust = ld16(e + kDirClusLo) | hi << 16;
    dp->e_size = ld32(e + kDirFileSize);
}

// Reads the entry at the position or the next valid one into dp->e_* and
// fs->lfn; dp->blk_ofs / dp->dptr span its entries. FR_NO_FILE at the end.
// With want_label, finds the volume label entry instead.
FRESULT dir_read(DIR* dp, bool want_label) {
    FATFS* fs = dp->obj.fs;
    // dir_next and the end marks below set sect to 0, so reading on after the end is harmless and
    // keeps answering FR_NO_FILE.
    if(!dp->sect)
        return FR_NO_FILE;
    if(is_exfat(fs)) {
        while(true) {
            FRESULT res = dir_load(dp);
            if(res != FR_OK)
                return res;
            uint8_t* e = dir_entry(dp);
            if(e[kExfatEntryType] == kDirEnd) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
            if(want_label && e[kExfatEntryType] == kExfatEntryLabel)
                return FR_OK;
            uint32_t count = e[kExfatSecondaryCount];
            if(e[kExfatEntryType] == kExfatEntryFile && !want_label && count >= kExfatMinSecondary &&
               count <= kExfatMaxSecondary) {
                // The stored sum covers the whole set except its own two bytes, so the first entry
                // is summed with that field left out.
                uint16_t want_sum = ld16(e + kExfatSetChecksum);
                uint16_t sum = exfat_sum16(0, e, kDirEntrySize, true);
                // blk_ofs stays on the file entry while dptr advances to the last entry of the
                // set. dir_remove later deletes that span.
                dp->blk_ofs = dp->dptr;
                dp->e_attr = static_cast<uint8_t>(ld16(e + kExfatFileAttr) & kAttrMask);
                uint32_t ts = ld32(e + kExfatModifyTime);
                dp->e_time = static_cast<uint16_t>(ts);
                dp->e_date = static_cast<uint16_t>(ts >> 16);
                uint32_t name_len = 0, got = 0;
                bool ok = true;
                // The set may cross into another sector or cluster, so each entry is loaded
                // separately and e is taken afresh.
                for(uint32_t i = 1; i <= count; i++) {
                    res = dir_next(dp, false);
                    if(res == FR_NO_FILE) {
                        ok = false;
                        break;
                    }
                    if(res != FR_OK)
                        return res;
                    res = dir_load(dp);
                    if(res != FR_OK)
                        return res;
                    e = dir_entry(dp);
                    sum = exfat_sum16(sum, e, kDirEntrySize, false);
                    if(i == 1) {
                        if(e[kExfatEntryType] != kExfatEntryStream) {
                            ok = false;
                            break;
                        }
                        dp->e_nofat = (e[kExfatStreamFlags] & kExfatNoFatChain) ? 1 : 0;
                        name_len = e[kExfatNameLength];
                        dp->e_sclust = ld32(e + kExfatFirstCluster);
                        dp->e_size = ld64(e + kExfatDataLength);
                        // The set must have enough secondary entries for the stream entry and the
                        // stated name length, otherwise the name could not be complete.
                        if(name_len == 0 || count < 1 + exfat_name_entries(name_len)) {
                            ok = false;
                            break;
                        }
                    } else if(e[kExfatEntryType] == kExfatEntryName) {
                        for(uint32_t k = 0; k < kExfatNameChars && got < name_len; k++)
                            fs->lfn[got++] = ld16(e + kExfatNameText + 2 * k);
                    } else if(!(e[kExfatEntryType] & kExfatInUse) || i <= 1 + exfat_name_entries(name_len)) {
                        // Behind the name, other in-use secondary entries are accepted and just
                        // enter the sum. An unused entry, or a foreign one where a name part is
                        // due, spoils the set.
                        ok = false;
                        break;
                    }
                }
                // A set is reported when its structure, its sum and its name length agree;
                // otherwise the scan moves on to the next entry.
                if(ok && sum == want_sum && got == name_len) {
                    fs->lfn[name_len] = 0;
                    fs->lfn_len = static_cast<uint16_t>(name_len);
                    return FR_OK;
                }
                if(!dp->sect)
                    return FR_NO_FILE;
            }
            res = dir_next(dp, false);
            if(res != FR_OK)
                return res;
        }
    }
    // ord tracks a long name under assembly: the number of the part last accepted, or 0xFF when
    // there is none. Parts are stored last first, so a 20-character name comes as 0x42, 0x01, then
    // its short entry, and ord runs 2, 1.
    uint8_t ord = 0xFF, sum = 0;
    while(true) {
        FRESULT res = dir_load(dp);
        if(res != FR_OK)
            return res;
        uint8_t* e = dir_entry(dp);
        uint8_t c = e[kDirName];
        if(c == kDirEnd) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        uint8_t a = e[kDirAttr] & kAttrMask;
        if(c == kDirDeleted || (c == '.' && a != kAttrLongName)) {
            ord = 0xFF;
        } else if(a == kAttrLongName) { // long name part
            uint8_t n = c & kLfnOrdMask;
            if(c & kLfnLast) {
                if(n >= 1 && n <= kLfnMaxEntries) {
                    ord = n;
                    sum = e[kLfnChecksum];
                    dp->blk_ofs = dp->dptr;
                    // Clearing one unit beyond the last part leaves a terminator even when the
                    // name fills its parts exactly.
                    for(uint32_t k = 0; k <= n * kLfnChars; k++)
                        fs->lfn[k] = 0;
                } else {
                    ord = 0xFF;
                }
            } else if(ord != 0xFF && n == ord - 1 && e[kLfnChecksum] == sum) {
                // A following part counts if its number is one lower and its sum is the same. A
                // gap or a foreign part drops the whole long name.
                ord = n;
            } else {
                ord = 0xFF;
            }
            if(ord != 0xFF && n == ord) {
                for(uint32_t k = 0; k < kLfnChars; k++)
                    fs->lfn[(n - 1) * kLfnChars + k] = ld16(e + kLfnCharOffsets[k]);
                if(ld16(e + kLfnFirstClusLo) != 0)
                    ord = 0xFF;
            }
        } else if(a & AM_VOL) {
            if(want_label)
                return FR_OK;
            ord = 0xFF;
        } else if(!want_label) {
            fill_entry_fat(dp, e);
            uint32_t len = 0;
            // The long name is used when part 1 came immediately before and the sum matches this
            // short name. Parts left behind by a renamed or replaced entry fail this test.
            if(ord == 1 && sfn_sum(e + kDirName) == sum) {
                while(len < kLfnMaxEntries * kLfnChars && fs->lfn[len] != 0)
                    len++;
                if(len > FF_MAX_LFN || len == 0)
                    ord = 0xFF;
            } else {
                ord = 0xFF;
            }
            if(ord == 0xFF) {
                // Without a valid long name the entry consists of the short one alone, so blk_ofs
                // moves there and stray parts aren't deleted with it.
                dp->blk_ofs = dp->dptr;
                len = sfn_display(e + kDirName, e[kDirNtRes], fs->lfn);
            }
            fs->lfn[len] = 0;
            fs->lfn_len = static_cast<uint16_t>(len);
            return FR_OK;
        }
        res = dir_next(dp, false);
        if(res != FR_OK)
            return res;
    }
}

// Finds fs->name in the directory; dp then spans the entry.
FRESULT dir_find(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // Begins at the front whatever the current position is. On success dp and fs->lfn describe the
    // match; on FR_NO_FILE dp still belongs to the searched directory, ready for dir_register.
    FRESULT res = dir_sdi(dp, 0);
    if(res != FR_OK)
        return res;
    while(true) {
        res = dir_read(dp, false);
        if(res != FR_OK)
            return res;
        if(names_equal(fs, fs->name, fs->name_len, fs->lfn, fs->lfn_len))
            return FR_OK;
        if(!is_exfat(fs)) {
            // On FAT a file also answers to its short name. The lower-case flags are passed as 0
            // because names_equal ignores case anyway.
            uint16_t disp[kSfnDisplayLen];
            uint32_t n = sfn_display(dp->e_sfn, 0, disp);
            if(names_equal(fs, fs->name, fs->name_len, disp, n))
                return FR_OK;
        }
        res = dir_next(dp, false);
        if(res != FR_OK)
            return res;
    }
}

// The identity of the found entry as an object inside directory dp.
void entry_object(const DIR* dp, FFOBJID* obj) {
    // The c_ fields remember where the entry lives, so size and cluster can be written back later
    // without the path. The offset is that of the file entry on exFAT and of the short entry on
    // FAT.
    obj->fs = dp->obj.fs;
    obj->id = dp->obj.fs->id;
    obj->attr = dp->e_attr;
    obj->nofat = dp->e_nofat;
    obj->sclust = dp->e_sclust;
    obj->objsize = dp->e_size;
    obj->c_scl = dp->obj.sclust;
    obj->c_nofat = dp->obj.nofat;
    obj->c_size = dp->obj.objsize;
    obj->c_ofs = is_exfat(dp->obj.fs) ? dp->blk_ofs : dp->dptr;
}

void root_object(FATFS* fs, FFOBJID* obj) {
    // The zeroed c_scl tells update_exfat_entry that the root has no entry to update, and objsize
    // 0 tells dir_limit that its size isn't known.
    memset(obj, 0, sizeof(*obj));
    obj->fs = fs;
    obj->id = fs->id;
    obj->attr = AM_DIR;
    obj->sclust = (fs->fs_type == FS_FAT32 || is_exfat(fs)) ? fs->dirbase : 0;
}

// Checks an object's chain: it stays in the volume and ends where the size
// says (a FAT folder: within the largest folder), so a chain that loops,
// leaves the volume or runs on is found before any of its data is read.
// At mount the exFAT bitmap must also mark every cluster used, and a chain
// may run on past the size (a write cut off before its entry was updated
// leaves that; its clusters stay owned) up to the volume's cluster count.
// FR_INT_ERR when it fails.
FRESULT check_chain(FFOBJID* obj, bool at_mount) {
    FATFS* fs = obj->fs;
    bool fat_dir = !is_exfat(fs) && (obj->attr & AM_DIR);
    // Clusters the size calls for: 5000 bytes in 4096-byte clusters need 2. most is the longest
    // chain tolerated, which also ends the walk on a loop.
    uint64_t need = (obj->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
    uint64_t most = at_mount ? fs->n_fatent - kFirstCluster : fat_dir ? kFatDirMax / cluster_bytes(fs) : need;
    if(need > fs->n_fatent - kFirstCluster)
        return FR_INT_ERR;
    if(!obj->sclust)
        return need == 0 ? FR_OK : FR_INT_ERR;
    if(obj->sclust < kFirstCluster || obj->sclust >= fs->n_fatent)
        return FR_INT_ERR;
    bool owned = at_mount && is_exfat(fs);
    if(is_exfat(fs) && obj->nofat) {
        // A contiguous run has no links to follow, so it is enough that its end lies within the
        // volume and, at mount, that its bits are set.
        if(obj->sclust + need > fs->n_fatent)
            return FR_INT_ERR;
        bool used = true;
        FRESULT res = owned ? clusters_used(fs, obj->sclust, static_cast<uint32_t>(need), &used) : FR_OK;
        return res != FR_OK ? res : used ? FR_OK : FR_INT_ERR;
    }
    uint32_t c = obj->sclust;
    for(uint64_t n = 1; n <= most; n++) {
        bool used = true;
        FRESULT res = owned ? clusters_used(fs, c, 1, &used) : FR_OK;
        if(res != FR_OK)
            return res;
        if(!used)
            return FR_INT_ERR;
        uint32_t nxt;
        res = next_cluster(obj, c, &nxt);
        if(res != FR_OK)
            return res;
        // Where the end may fall: for a FAT folder anywhere up to the limit, when opening a file
        // exactly at the size, at mount at the size or beyond it. A chain shorter than the size
        // fails for files in both cases.
        if(!nxt)
            return fat_dir || n == need || (at_mount && n > need) ? FR_OK : FR_INT_ERR;
        c = nxt;
    }
    return FR_INT_ERR;
}

// Folders below the root that the mount check walks.
constexpr uint32_t kCheckDepth = 24;

// Walks every folder from the root: each object's chain must pass
// check_chain (with the exFAT bitmap marking it used) and no folder may
// contain one above it. A volume that fails is mounted read-only, as
// allocation could otherwise hand out clusters a visible file holds.
FRESULT check_tree(FATFS* fs) {
    static DIR stack[kCheckDepth + 1]; // one thread calls the library
    // A depth-first walk with its own stack instead of recursion. stack[0] is the root, and each
    // folder keeps its reading position while its children are visited.
    root_object(fs, &stack[0].obj);
    FRESULT res = dir_sdi(&stack[0], 0);
    if(res != FR_OK)
        return res;
    for(uint32_t depth = 1; depth;) {
        DIR* dp = &stack[depth - 1];
        res = dir_read(dp, false);
        if(res == FR_NO_FILE) {
            depth--;
            continue;
        }
        if(res == FR_OK) {
            FFOBJID obj;
            // The entry is copied and the position moved on before the chain is checked or the
            // child entered, so the parent can resume at the next entry. FR_NO_FILE from that step
            // is no error: the next read of this level ends it.
            entry_object(dp, &obj);
            res = dir_next(dp, false);
            if(res == FR_OK || res == FR_NO_FILE)
                res = check_chain(&obj, true);
            if(res == FR_OK && (obj.attr & AM_DIR)) {
                // Cluster 0 stands for the root. The comparison below then finds it on the stack,
                // so a folder listed as the root counts as a loop.
                if(!is_exfat(fs) && obj.sclust == 0)
                    root_object(fs, &obj);
                // Comparing with the folders above is enough to prevent endless descent. The "."
                // and ".." entries don't get here, as dir_read skips them on FAT.
                for(uint32_t i = 0; i < depth; i++) {
                    if(stack[i].obj.sclust == obj.sclust)
                        res = FR_INT_ERR;
                }
                if(res == FR_OK && depth == kCheckDepth) {
                    degrade(fs, "folders nested too deep to check");
                    return FR_OK;
                }
                if(res == FR_OK) {
                    stack[depth].obj = obj;
                    res = dir_sdi(&stack[depth], 0);
                    depth++;
                }
            }
        }
        if(res == FR_INT_ERR) {
            degrade(fs, "a file or folder's clusters are not marked used, or its chain is broken");
            return FR_OK;
        }
        if(res != FR_OK)
            return res;
    }
    return FR_OK;
}

FRESULT mount_volume(const char** path, FATFS** rfs, bool write) {
    *rfs = nullptr;
    // Every path-based call enters here, so a volume registered without mounting is mounted on
    // first use. path is advanced past the drive prefix.
    int vol = parse_volume(path);
    if(vol < 0)
        return FR_INVALID_DRIVE;
    FATFS* fs = g_volumes[vol];
    if(!fs)
        return FR_NOT_ENABLED;
    *rfs = fs;
    if(fs->fs_type) {
        DSTATUS st = disk_status(fs->pdrv);
        // An initialised drive keeps its mount. If the drive has lost its initialisation, the code
        // below mounts afresh, and the new id makes objects opened earlier invalid.
        if(!(st & STA_NOINIT)) {
            return (write && ((st & STA_PROTECT) || fs->ro)) ? FR_WRITE_PROTECTED : FR_OK;
        }
    }
    invalidate_volume(fs);
    fs->ro = 0;
    fs->check_note = nullptr;
    DSTATUS st = disk_initialize(fs->pdrv);
    if(st & STA_NOINIT)
        return FR_NOT_READY;
    if(write && (st & STA_PROTECT))
        return FR_WRITE_PROTECTED;

    FRESULT res = check_partition(fs);
    if(res != FR_OK)
        return res;
    // Taken from the MBR that check_partition left in the window; both values must be copied
    // before the next move.
    const uint8_t* pe = fs->win + mbr_entry(vol_partition(fs->vol) - 1u);
    uint32_t bsect = ld32(pe + kPteStartLba), psize = ld32(pe + kPteSectorCount);
    res = move_window(fs, bsect);
    if(res != FR_OK)
        return res;
    int kind = boot_kind(fs->win);
    if(kind == 0)
        return FR_NO_FILESYSTEM; // not formatted
    res = kind == 2 ? mount_exfat(fs, bsect, psize) : mount_fat(fs, bsect, psize);
    // A volume already made read-only skips the walk, as its result could change nothing.
    if(res == FR_OK && !fs->ro)
        res = check_tree(fs);
    if(res != FR_OK) {
        // fs_type goes back to 0, so the next call tries again. check_note survives and still
        // tells why.
        invalidate_volume(fs);
        return res;
    }
    fs->id = ++g_mount_id;
    // Id 0 is skipped when the counter wraps, so a zeroed object doesn't match a mounted volume.
    if(fs->id == 0)
        fs->id = ++g_mount_id;
    // A read-only volume stays mounted; just the call that wanted to write is turned away.
    return write && fs->ro ? FR_WRITE_PROTECTED : FR_OK;
}

// Follows a path; FR_OK with dp spanning the last entry (*is_root when the
// path names the root), FR_NO_FILE with dp on the parent and the last name
// in fs->name, FR_NO_PATH when a parent is missing.
FRESULT follow_path(DIR* dp, FATFS* fs, const char* path, bool* is_root) {
    root_object(fs, &dp->obj);
    while(*path == '/' || *path == '\\')
        path++;
    *is_root = *path == 0;
    FRESULT res = dir_sdi(dp, 0);
    if(res != FR_OK || *is_root)
        return res;
    while(true) {
        bool last;
        res = create_name(fs, &path, &last);
        if(res != FR_OK)
            return res;
        res = dir_find(dp);
        if(res == FR_NO_FILE)
            return last ? FR_NO_FILE : FR_NO_PATH;
        if(res != FR_OK || last)
            return res;
        // More components follow, so this one has to be a folder.
        if(!(dp->e_attr & AM_DIR))
            return FR_NO_PATH;
        // Filled separately because entry_object reads dp->obj as the parent. Writing into it
        // directly would record the child as its own container.
        FFOBJID child;
        entry_object(dp, &child);
        dp->obj = child;
        // A stored cluster of 0 means the root, which on FAT32 has a real cluster number.
        if(dp->obj.sclust == 0 && !is_exfat(fs) && fs->fs_type == FS_FAT32)
            dp->obj.sclust = fs->dirbase;
        if(dp->obj.sclust == 0 && fs->fs_type != FS_FAT32 && !is_exfat(fs)) {
            root_object(fs, &dp->obj); // ".." style link to the root
        }
        res = dir_sdi(dp, 0);
        if(res != FR_OK)
            return res;
    }
}

// Finds n consecutive free entries, growing the directory as needed.
FRESULT dir_alloc(DIR* dp, uint32_t n) {
    FATFS* fs = dp->obj.fs;
    // Deleted entries and the unused space at the end both count as free, and a used entry
    // restarts the count. On success dp is back at the first entry of the gap. Nothing is marked
    // as taken, so the caller must write the entries before searching again.
    FRESULT res = dir_sdi(dp, 0);
    if(res != FR_OK)
        return res;
    uint32_t count = 0, start = 0;
    while(true) {
        res = dir_load(dp);
        if(res != FR_OK)
            return res;
        uint8_t c = dir_entry(dp)[kDirName];
        bool free_entry = is_exfat(fs) ? !(c & kExfatInUse) : (c == kDirEnd || c == kDirDeleted);
        if(free_entry) {
            if(count++ == 0)
                start = dp->dptr;
            if(count == n)
                return dir_sdi(dp, start);
        } else {
            count = 0;
        }
        // Stretching adds a zeroed cluster, whose entries read as free, so a gap may begin in the
        // old part and continue in the new one.
        res = dir_next(dp, true);
        if(res != FR_OK)
            return res;
    }
}

// Marks the entries from blk_ofs to dptr as deleted.
FRESULT dir_remove(DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // Saved first, because dir_sdi moves dptr to the beginning of the span.
    uint32_t last = dp->dptr;
    FRESULT res = dir_sdi(dp, dp->blk_ofs);
    while(res == FR_OK) {
        res = dir_load(dp);
        if(res != FR_OK)
            break;
        uint8_t* e = dir_entry(dp);
        // exFAT clears the in-use bit of each entry in the set, while FAT overwrites the first
        // name byte. The remaining bytes stay.
        if(is_exfat(fs))
            e[kExfatEntryType] &= static_cast<uint8_t>(~kExfatInUse);
        else
            e[kDirName] = kDirDeleted;
        fs->wflag = 1;
        if(dp->dptr >= last)
            break;
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// ---- Short names ---------------------------------------------------------

// Builds the short name of fs->name; answers whether it lost information
// (and then needs a numeric tail) and the lower-case flags that make the
// short name show the long one exactly (0xFF: a long name entry is needed).
bool make_sfn(FATFS* fs, uint8_t* sfn, uint8_t* ntres) {
    const uint16_t* nm = fs->name;
    uint32_t n = fs->name_len;
    memset(sfn, ' ', kSfnLen);
    uint32_t start = 0;
    // Leading dots and spaces can't be kept, so ".profile" becomes a base without an extension and
    // is counted as changed.
    while(start < n && (nm[start] == '.' || nm[start] == ' '))
        start++;
    bool lossy = start > 0;
    int32_t dot = -1;
    // The last dot divides base and extension; earlier dots are dropped below. "My File.txt" gives
    // "MYFILE  TXT" and is lossy because of the space.
    for(uint32_t i = n; i > start; i--) {
        if(nm[i - 1] == '.') {
            dot = static_cast<int32_t>(i - 1);
            break;
        }
    }
    uint32_t bi = 0, ei = 0;
    bool lower[2] = {false, false}, upper[2] = {false, false};
    bool keep_case = true;
    for(uint32_t i = start; i < n; i++) {
        uint16_t c = nm[i];
        bool in_ext = dot >= 0 && i > static_cast<uint32_t>(dot);
        if(static_cast<int32_t>(i) == dot)
            continue;
        if(c == ' ' || c == '.') {
            lossy = true;
            continue;
        }
        uint8_t oem;
        uint16_t up = fatfs_wtoupper(c);
        if(c < 0x80 && strchr("+,;=[]", c)) {
            oem = '_';
            lossy = true;
        } else if(c >= 0xD800 && c < 0xE000) {
            // Each half of a surrogate pair turns into one underscore.
            oem = '_';
            lossy = true;
        } else {
            oem = fatfs_uni2oem(up);
            if(!oem) {
                oem = '_';
                lossy = true;
            }
            if(up != c) {
                // Index 0 is the base and 1 the extension, because the two parts have separate
                // lower-case flags.
                if(c >= 'a' && c <= 'z')
                    lower[in_ext] = true;
                else
                    keep_case = false; // only ASCII case can be kept in the flags
            } else if(c >= 'A' && c <= 'Z') {
                upper[in_ext] = true;
            }
        }
        if(in_ext) {
            if(ei < kSfnExtLen)
                sfn[kSfnBaseLen + ei++] = oem;
            else
                lossy = true;
        } else {
            if(bi < kSfnBaseLen)
                sfn[bi++] = oem;
            else
                lossy = true;
        }
    }
    if(bi == 0) {
        sfn[0] = '_';
        lossy = true;
    }
    // The raw value would mark the entry as deleted, so the escape is stored; sfn_display reverses
    // it.
    if(sfn[0] == kDirDeleted)
        sfn[0] = kDirE5Escape;
    *ntres = 0;
    // One flag covers a whole part, so it works if the part's letters share a case. "readme.TXT"
    // fits with the base flag set, "ReadMe.txt" does not and needs a long name.
    if(!keep_case || (lower[0] && upper[0]))
        *ntres = 0xFF;
    else if(lower[0])
        *ntres |= kNtResLowerBase;
    if(lower[1] && upper[1])
        *ntres = 0xFF;
    else if(lower[1] && *ntres != 0xFF)
        *ntres |= kNtResLowerExt;
    return lossy;
}

// Whether a short name is already used in the directory.
FRESULT sfn_taken(DIR* dp, const uint8_t* sfn, bool* taken) {
    // Scans the raw entries up to the end mark, passing over deleted ones, long-name parts and the
    // label. It moves dp, so the caller has to position it again.
    FRESULT res = dir_sdi(dp, 0);
    *taken = false;
    while(res == FR_OK) {
        res = dir_load(dp);
        if(res != FR_OK)
            return res;
        const uint8_t* e = dir_entry(dp);
        if(e[kDirName] == kDirEnd)
            return FR_OK;
        if(e[kDirName] != kDirDeleted && (e[kDirAttr] & kAttrMask) != kAttrLongName && !(e[kDirAttr] & AM_VOL) &&
           memcmp(e + kDirName, sfn, kSfnLen) == 0) {
            *taken = true;
            return FR_OK;
        }
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

void put_tail(uint8_t* sfn, const uint8_t* base, uint32_t num) {
    char digits[8];
    int nd = 0;
    // The digits come out lowest first and are written back in reverse below.
    do {
        digits[nd++] = static_cast<char>('0' + num % 10);
        num /= 10;
    } while(num);
    memcpy(sfn, base, kSfnLen);
    uint32_t len = 0;
    while(len < kSfnBaseLen && base[len] != ' ')
        len++;
    // The base is cut to make room for the tail: "LONGNAME" with 12 gives "LONGN~12", while "AB"
    // with 1 gives "AB~1" and padding. The extension stays as copied.
    uint32_t keep = kSfnBaseLen - 1 - nd;
    if(len < keep)
        keep = len;
    uint32_t i = keep;
    sfn[i++] = '~';
    while(nd)
        sfn[i++] = static_cast<uint8_t>(digits[--nd]);
    while(i < kSfnBaseLen)
        sfn[i++] = ' ';
}

// Chooses a short name for fs->name that no entry of the directory uses.
FRESULT choose_sfn(DIR* dp, uint8_t* sfn, bool* need_lfn, uint8_t* ntres) {
    FATFS* fs = dp->obj.fs;
    bool lossy = make_sfn(fs, sfn, ntres);
    *need_lfn = lossy || *ntres == 0xFF;
    if(*ntres == 0xFF)
        *ntres = 0;
    bool taken;
    FRESULT res;
    // A name that fits unchanged is used as it is if it is free. If it is taken, it gets a tail
    // like a lossy one, and a long name to show the real spelling.
    if(!lossy) {
        res = sfn_taken(dp, sfn, &taken);
        if(res != FR_OK || !taken)
            return res;
        *need_lfn = true;
        *ntres = 0;
    }
    uint8_t base[kSfnLen];
    memcpy(base, sfn, kSfnLen);
    uint32_t hash = 0;
    for(uint32_t i = 0; i < fs->name_len; i++)
        hash = hash * 31 + fs->name[i];
    // Four plain tails come first, then names with hash digits, so a folder full of similar names
    // doesn't force a long count. With the digits 3F0A, "LONGNAME" becomes "LO3F0A~1". Each try
    // scans the directory, and the search gives up after 999.
    for(uint32_t seq = 1; seq < 1000; seq++) {
        if(seq <= 4) {
            put_tail(sfn, base, seq);
        } else { // two characters of the base, four hex digits of a hash
            uint8_t hb[kSfnLen];
            memcpy(hb, base, kSfnLen);
            uint32_t h = (hash + seq * 0x9E3779B1u) >> 16;
            for(int k = 0; k < 4; k++) {
                hb[2 + k] = static_cast<uint8_t>("0123456789ABCDEF"[(h >> (12 - 4 * k)) & 0xF]);
            }
            // A one-letter base would leave a space in the middle of the name.
            if(hb[1] == ' ')
                hb[1] = '_';
            for(uint32_t k = 6; k < kSfnBaseLen; k++)
                hb[k] = ' ';
            put_tail(sfn, hb, 1);
        }
        res = sfn_taken(dp, sfn, &taken);
        if(res != FR_OK || !taken)
            return res;
    }
    return FR_DENIED;
}

// ---- Creating and updating entries ---------------------------------------

uint8_t stream_flags(uint8_t nofat) {
    return static_cast<uint8_t>(kExfatAllocPossible | (nofat ? kExfatNoFatChain : 0));
}

// Entry i of the exFAT entry set for fs->name: the file entry, the stream
// extension, then the name entries.
void make_exfat_entry(
    FATFS* fs, uint32_t i, uint32_t count, uint8_t attr, uint32_t sclust, uint8_t nofat, uint64_t size, uint8_t* e
) {
    // The checksum field is left at zero here. dir_register fills it in once the whole set has
    // been summed.
    memset(e, 0, kDirEntrySize);
    if(i == 0) {
        e[kExfatEntryType] = kExfatEntryFile;
        e[kExfatSecondaryCount] = static_cast<uint8_t>(count);
        st16(e + kExfatFileAttr, attr);
        st32(e + kExfatCreateTime, kExfatTimestamp);
        st32(e + kExfatModifyTime, kExfatTimestamp);
        st32(e + kExfatAccessTime, kExfatTimestamp);
    } else if(i == 1) {
        e[kExfatEntryType] = kExfatEntryStream;
        e[kExfatStreamFlags] = stream_flags(nofat);
        // The length is stored in one byte, which fits because create_name stops at 255 units.
        e[kExfatNameLength] = static_cast<uint8_t>(fs->name_len);
        st16(e + kExfatNameHash, exfat_name_hash(fs, fs->name, fs->name_len));
        st64(e + kExfatValidDataLength, size);
        st32(e + kExfatFirstCluster, sclust);
        st64(e + kExfatDataLength, size);
    } else {
        e[kExfatEntryType] = kExfatEntryName;
        uint32_t base = (i - 2) * kExfatNameChars;
        for(uint32_t k = 0; k < kExfatNameChars; k++) {
            st16(e + kExfatNameText + 2 * k, base + k < fs->name_len ? fs->name[base + k] : 0);
        }
    }
}

void sfn_put_cluster(uint8_t* e, uint32_t clst) {
    st16(e + kDirClusHi, static_cast<uint16_t>(clst >> 16));
    st16(e + kDirClusLo, static_cast<uint16_t>(clst));
}

// Time stamps of a short entry: a change sets the write and access dates,
// creation all of them.
void sfn_stamp(uint8_t* e, bool created) {
    if(created) {
        st16(e + kDirCrtTime, kFatTime);
        st16(e + kDirCrtDate, kFatDate);
    }
    st16(e + kDirAccDate, kFatDate);
    st16(e + kDirWrtTime, kFatTime);
    st16(e + kDirWrtDate, kFatDate);
}

// Adds an entry named fs->name to the directory; dp then spans it.
FRESULT dir_register(DIR* dp, uint8_t attr, uint32_t sclust, uint8_t nofat, uint64_t size) {
    FATFS* fs = dp->obj.fs;
    FRESULT res;
    if(is_exfat(fs)) {
        uint32_t count = 1 + exfat_name_entries(fs->name_len);
        res = dir_alloc(dp, count + 1);
        if(res != FR_OK)
            return res;
        // First pass: build the entries in a local buffer just to get the sum. It belongs in the
        // first entry, which may already have left the window by the time the last one is written.
        uint8_t e[kDirEntrySize];
        uint16_t sum = 0;
        for(uint32_t i = 0; i <= count; i++) {
            make_exfat_entry(fs, i, count, attr, sclust, nofat, size, e);
            sum = exfat_sum16(sum, e, kDirEntrySize, i == 0);
        }
        dp->blk_ofs = dp->dptr;
        for(uint32_t i = 0; i <= count; i++) {
            if(i) {
                res = dir_next(dp, false);
                if(res != FR_OK)
                    return res == FR_NO_FILE ? FR_INT_ERR : res;
            }
            // Second pass: the same entries go into the window, which moves on and writes itself
            // back when the set crosses a sector.
            res = dir_load(dp);
            if(res != FR_OK)
                return res;
            make_exfat_entry(fs, i, count, attr, sclust, nofat, size, dir_entry(dp));
            if(i == 0)
                st16(dir_entry(dp) + kExfatSetChecksum, sum);
            fs->wflag = 1;
        }
        // Leaves dp as a successful lookup would, so f_open can call entry_object on it straight
        // away.
        dp->e_attr = attr;
        dp->e_sclust = sclust;
        dp->e_nofat = nofat;
        dp->e_size = size;
        return FR_OK;
    }
    uint8_t sfn[kSfnLen], ntres;
    bool need_lfn;
    // Must come before dir_alloc, because the search for a free short name moves dp.
    res = choose_sfn(dp, sfn, &need_lfn, &ntres);
    if(res != FR_OK)
        return res;
    uint32_t nlfn = need_lfn ? (fs->name_len + kLfnChars - 1) / kLfnChars : 0;
    res = dir_alloc(dp, nlfn + 1);
    if(res != FR_OK)
        return res;
    dp->blk_ofs = dp->dptr;
    uint8_t sum = sfn_sum(sfn);
    // The part with the end of the name is stored first: 20 characters give part 2 with the
    // last-part mark, then part 1, then the short entry.
    for(uint32_t k = nlfn; k >= 1; k--) {
        res = dir_load(dp);
        if(res != FR_OK)
            return res;
        uint8_t* e = dir_entry(dp);
        memset(e, 0, kDirEntrySize);
        e[kLfnOrd] = static_cast<uint8_t>(k | (k == nlfn ? kLfnLast : 0));
        e[kDirAttr] = kAttrLongName;
        e[kLfnChecksum] = sum;
        for(uint32_t j = 0; j < kLfnChars; j++) {
            uint32_t idx = (k - 1) * kLfnChars + j;
            // One zero follows the name and the rest is padding. A name that fills its last part
            // exactly has neither.
            uint16_t w = idx < fs->name_len ? fs->name[idx] : idx == fs->name_len ? 0 : kLfnPad;
            st16(e + kLfnCharOffsets[j], w);
        }
        fs->wflag = 1;
        res = dir_next(dp, false);
        if(res != FR_OK)
            return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    res = dir_load(dp);
    if(res != FR_OK)
        return res;
    uint8_t* e = dir_entry(dp);
    memset(e, 0, kDirEntrySize);
    memcpy(e + kDirName, sfn, kSfnLen);
    e[kDirAttr] = attr;
    e[kDirNtRes] = ntres;
    sfn_put_cluster(e, sclust);
    sfn_stamp(e, true);
    st32(e + kDirFileSize, static_cast<uint32_t>(size));
    fs->wflag = 1;
    // dp now describes the new entry, with dptr on the short entry and blk_ofs on the first long
    // part.
    fill_entry_fat(dp, e);
    return FR_OK;
}

// A directory position inside the directory that holds obj's entry.
void container_dir(const FFOBJID* obj, DIR* dj) {
    // Rebuilt from the c_ fields noted at lookup, so the parent need not still be open. The
    // position isn't set; callers do that with dir_sdi.
    memset(dj, 0, sizeof(*dj));
    dj->obj.fs = obj->fs;
    dj->obj.id = obj->id;
    dj->obj.attr = AM_DIR;
    dj->obj.sclust = obj->c_scl;
    dj->obj.nofat = obj->c_nofat;
    dj->obj.objsize = obj->c_size;
}

// Writes an exFAT object's allocation and size into its entry set. For a
// directory that grew, the lengths are its allocation.
FRESULT update_exfat_entry(FFOBJID* obj, bool dir_growth) {
    FATFS* fs = obj->fs;
    if(obj->c_scl == 0)
        return FR_INT_ERR;
    DIR dj;
    container_dir(obj, &dj);
    // The entry's directory may itself be the one growing: use a copy.
    FRESULT res = dir_sdi(&dj, obj->c_ofs);
    if(res != FR_OK)
        return res;
    res = dir_load(&dj);
    if(res != FR_OK)
        return res;
    uint8_t* e = dir_entry(&dj);
    // The offset was noted earlier, so the type byte is checked before anything there is
    // overwritten.
    if(e[kExfatEntryType] != kExfatEntryFile)
        return FR_INT_ERR;
    uint32_t count = e[kExfatSecondaryCount];
    if(!dir_growth) {
        st16(e + kExfatFileAttr, static_cast<uint16_t>(obj->attr | ((obj->attr & AM_DIR) ? 0 : AM_ARC)));
        st32(e + kExfatModifyTime, kExfatTimestamp);
        st32(e + kExfatAccessTime, kExfatTimestamp);
        e[kExfatModify10ms] = 0;
    }
    // Set before dir_next and dir_load, as the stream entry may lie in the next sector and the
    // move writes this one back.
    fs->wflag = 1;
    res = dir_next(&dj, false);
    if(res == FR_OK)
        res = dir_load(&dj);
    if(res != FR_OK)
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    e = dir_entry(&dj);
    if(e[kExfatEntryType] != kExfatEntryStream)
        return FR_INT_ERR;
    e[kExfatStreamFlags] = stream_flags(obj->nofat);
    st32(e + kExfatFirstCluster, obj->sclust);
    st64(e + kExfatValidDataLength, obj->objsize);
    st64(e + kExfatDataLength, obj->objsize);
    fs->wflag = 1;
    // Set check sum over the whole set.
    uint16_t sum = 0;
    // The sum is taken over the stored entries after the changes. The set can cross sectors, so it
    // is read again through the window, and the position then returns to the first entry to store
    // the result.
    res = dir_sdi(&dj, obj->c_ofs);
    for(uint32_t i = 0; res == FR_OK && i <= count; i++) {
        if(i)
            res = dir_next(&dj, false);
        if(res == FR_OK)
            res = dir_load(&dj);
        if(res == FR_OK)
            sum = exfat_sum16(sum, dir_entry(&dj), kDirEntrySize, i == 0);
    }
    if(res == FR_OK)
        res = dir_sdi(&dj, obj->c_ofs);
    if(res == FR_OK)
        res = dir_load(&dj);
    if(res != FR_OK)
        return res == FR_NO_FILE ? FR_INT_ERR : res;
    st16(dir_entry(&dj) + kExfatSetChecksum, sum);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT update_fat_entry(FFOBJID* obj) {
    FATFS* fs = obj->fs;
    DIR dj;
    container_dir(obj, &dj);
    // Cluster 0 as the container means the root, which on FAT32 has to be addressed by its real
    // cluster.
    if(dj.obj.sclust == 0 && fs->fs_type == FS_FAT32)
        dj.obj.sclust = fs->dirbase;
    FRESULT res = dir_sdi(&dj, obj->c_ofs);
    if(res == FR_OK)
        res = dir_load(&dj);
    if(res != FR_OK)
        return res;
    // Just cluster, size, stamps and the archive bit change; the name and the other attributes
    // stay as they are.
    uint8_t* e = dir_entry(&dj);
    e[kDirAttr] = static_cast<uint8_t>(e[kDirAttr] | AM_ARC);
    sfn_put_cluster(e, obj->sclust);
    st32(e + kDirFileSize, static_cast<uint32_t>(obj->objsize));
    sfn_stamp(e, false);
    fs->wflag = 1;
    return FR_OK;
}

FRESULT update_entry(FFOBJID* obj) {
    return is_exfat(obj->fs) ? update_exfat_entry(obj, false) : update_fat_entry(obj);
}

void fill_info(const DIR* dp, FILINFO* fno) {
    FATFS* fs = dp->obj.fs;
    fno->fsize = (dp->e_attr & AM_DIR) ? 0 : dp->e_size;
    fno->fattrib = dp->e_attr;
    fno->fdate = dp->e_date;
    fno->ftime = dp->e_time;
    // Uses fs->lfn as the last lookup or read left it, so it must run before another entry is
    // read. A name that can't be converted is shown as "?".
    if(!fatfs_utf16_to_utf8(fs->lfn, fs->lfn_len, fno->fname, sizeof(fno->fname)))
        fno->fname[0] = '?', fno->fname[1] = 0;
    fno->altname[0] = 0;
    if(!is_exfat(fs)) {
        uint16_t disp[kSfnDisplayLen];
        uint32_t n = sfn_display(dp->e_sfn, 0, disp);
        if(!fatfs_utf16_to_utf8(disp, n, fno->altname, sizeof(fno->altname)))
            fno->altname[0] = 0;
    }
}

// ---- Files ---------------------------------------------------------------

// Drops clusters beyond what the file's size needs; last_alloc is the last
// cluster a contiguous (no FAT) file holds now.
FRESULT trim_to_size(FIL* fp, uint32_t last_alloc) {
    FFOBJID* obj = &fp->obj;
    FATFS* fs = obj->fs;
    if(!obj->sclust)
        return FR_OK;
    uint64_t need = (obj->objsize + cluster_bytes(fs) - 1) / cluster_bytes(fs);
    if(is_exfat(fs) && obj->nofat) {
        // Clusters held now against clusters needed. A run from 100 with last_alloc 104 holds 5;
        // if the size needs 3, then 103 and 104 are freed. last_alloc is needed because objsize
        // doesn't yet count clusters that were just added.
        uint64_t have = last_alloc >= obj->sclust ? last_alloc - obj->sclust + 1 : 0;
        if(have > need) {
            FRESULT res =
                bitmap_change(fs, static_cast<uint32_t>(obj->sclust + need), static_cast<uint32_t>(have - need), false);
            if(res != FR_OK)
                return res;
            count_alloc(fs, -static_cast<int32_t>(have - need));
        }
        if(need == 0) {
            obj->sclust = 0;
            obj->nofat = 0;
        }
        return FR_OK;
    }
    FRESULT res;
    if(need == 0) {
        res = remove_chain(obj, obj->sclust, 0);
        obj->sclust = 0;
        return res;
    }
    uint32_t c;
    // The last cluster to keep; whatever follows it is cut off.
    res = walk_chain(obj, static_cast<uint32_t>(need - 1), &c);
    if(res != FR_OK)
        return res;
    uint32_t nxt;
    res = next_cluster(obj, c, &nxt);
    if(res != FR_OK || nxt == 0)
        return res;
    return remove_chain(obj, nxt, c);
}

// After a failed write: bring allocation and entry back in line with the
// bytes that did reach the medium.
void recover_write(FIL* fp, uint32_t last_alloc) {
    // The error stays in the object, so later reads, writes and seeks on it are refused.
    fp->err = FR_DISK_ERR;
    // The modified flag is cleared only if trimming, entry and flush all succeeded; otherwise
    // f_sync will still try to write the entry.
    if(trim_to_size(fp, last_alloc) == FR_OK && update_entry(&fp->obj) == FR_OK && sync_fs(fp->obj.fs) == FR_OK) {
        fp->flag &= static_cast<uint8_t>(~kFaModified);
    }
    uint32_t c = 0;
    if(fp->fptr > fp->obj.objsize)
        fp->fptr = fp->obj.objsize;
    // Restores the rule that clust is the cluster of the last byte before fptr: at 8192 with
    // 4096-byte clusters that is the second cluster.
    if(fp->fptr &&
       walk_chain(&fp->obj, static_cast<uint32_t>((fp->fptr - 1) / cluster_bytes(fp->obj.fs)), &c) == FR_OK) {
        fp->clust = c;
    } else {
        fp->clust = 0;
    }
}

// Whole sectors from sector `csect` of the file's current cluster that lie
// in one run on the medium: *count (asked) is cut to the run, which extends
// over following clusters while they are contiguous (`grow`: clusters past
// the chain's end are allocated). fp->clust ends at the run's last cluster.
FRESULT contiguous_run(FIL* fp, uint32_t csect, bool grow, uint32_t* count) {
    FATFS* fs = fp->obj.fs;
    // With 8 sectors per cluster, csect 6 and 20 sectors asked, 2 are available at first, then 10,
    // 18 and 26 as neighbouring clusters follow, and one transfer does it all. If the second step
    // isn't adjacent, the count is cut to 10.
    uint32_t avail = fs->csize - csect;
    while(*count > avail) {
        uint32_t nxt;
        FRESULT res = next_cluster(&fp->obj, fp->clust, &nxt);
        if(res == FR_OK && nxt == 0 && grow)
            res = create_chain(&fp->obj, fp->clust, &nxt);
        if(res != FR_OK)
            return res;
        // Also leaves the loop when nxt is 0 on a full volume or at the chain's end. A cluster
        // just allocated elsewhere is already linked, so the next round of the caller finds it.
        if(nxt != fp->clust + 1)
            break;
        fp->clust = nxt;
        avail += fs->csize;
    }
    if(*count > avail)
        *count = avail;
    return FR_OK;
}

FRESULT file_write(FIL* fp, const uint8_t* buf, uint32_t btw, uint32_t* bw) {
    FFOBJID* obj = &fp->obj;
    FATFS* fs = obj->fs;
    // FAT stores 32-bit sizes, so the request is cut there and *bw comes out smaller than asked.
    if(!is_exfat(fs) && fp->fptr + btw > kFatMaxFileSize)
        btw = static_cast<uint32_t>(kFatMaxFileSize - fp->fptr);
    FRESULT res = FR_OK;
    while(btw) {
        uint32_t in_sect = static_cast<uint32_t>(fp->fptr % kSS);
        uint32_t csect = static_cast<uint32_t>(fp->fptr / kSS % fs->csize);
        // At a boundary fp->clust is still the previous cluster. The next one is taken from the
        // chain if it exists and allocated if not, so overwriting a file doesn't allocate.
        if(in_sect == 0 && csect == 0) { // entering a cluster
            uint32_t clst;
            if(fp->fptr == 0 && obj->sclust) {
                clst = obj->sclust;
            } else if(fp->fptr == 0) {
                res = create_chain(obj, 0, &clst);
                if(res != FR_OK)
                    break;
                obj->sclust = clst;
            } else {
                res = next_cluster(obj, fp->clust, &clst);
                if(res == FR_OK && clst == 0)
                    res = create_chain(obj, fp->clust, &clst);
                if(res != FR_OK)
                    break;
            }
            if(clst == 0)
                break; // volume full
            fp->clust = clst;
            fp->flag |= kFaModified;
        }
        uint32_t sect = clst2sect(fs, fp->clust);
        if(!sect) {
            res = FR_INT_ERR;
            break;
        }
        sect += csect;
        uint32_t done;
        if(in_sect == 0 && btw >= kSS) { // whole sectors straight from the buffer
            uint32_t cc = btw / kSS;
            res = contiguous_run(fp, csect, true, &cc);
            if(res != FR_OK)
                break;
            if(disk_write(fs->pdrv, buf, sect, cc) != RES_OK) {
                res = FR_DISK_ERR;
                break;
            }
            // Unsigned: a window sector below the run wraps to a huge number and fails the test.
            // The copy brings the window up to date, and its older dirty content must not be
            // written over the new data.
            if(fs->winsect - sect < cc) { // the window holds one of them
                memcpy(fs->win, buf + (fs->winsect - sect) * kSS, kSS);
                fs->wflag = 0;
            }
            done = cc * kSS;
        } else {
            // A sector that already holds file data must be read first to keep its other bytes.
            // One that starts at or past the end has nothing to keep and begins as zeros.
            if(fp->fptr - in_sect < obj->objsize) {
                res = move_window(fs, sect);
            } else {
                res = claim_window(fs, sect);
            }
            if(res != FR_OK)
                break;
            done = kSS - in_sect;
            if(done > btw)
                done = btw;
            memcpy(fs->win + in_sect, buf, done);
            fs->wflag = 1;
        }
        fp->fptr += done;
        buf += done;
        btw -= done;
        *bw += done;
        // Raised after the data is in the window or on the medium, so after an error objsize tells
        // recover_write how much to keep.
        if(fp->fptr > obj->objsize)
            obj->objsize = fp->fptr;
        fp->flag |= kFaModified;
    }
    if(res != FR_OK) {
        // contiguous_run may have moved clust on before the failure, so it names the last cluster
        // of the run, which trim_to_size needs.
        uint32_t last = fp->clust;
        recover_write(fp, last);
    }
    return res;
}

} // namespace

namespace fatfs {

FATFS* registered_volume(uint8_t vol) {
    return vol < FF_VOLUMES ? g_volumes[vol] : nullptr;
}

void invalidate_volume(FATFS* fs) {
    // Unwritten window data is given up, so callers that want it must sync first. With fs_type 0,
    // validate refuses open objects, and the impossible sector number makes the next move_window
    // read.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->fsi_flag = 0;
    fs->fsi_unknown = 0;
    fs->winsect = 0xFFFFFFFF;
    fs->n_upcase = 0;
}

uint16_t exfat_sum16(uint16_t sum, const uint8_t* p, size_t n, bool skip_sum_field) {
    for(size_t i = 0; i < n; i++) {
        // Bytes 2 and 3 of the first entry hold the sum itself and can't be part of it.
        if(skip_sum_field && (i == 2 || i == 3))
            continue;
        // Rotate right, then add: a sum of 1 and a byte of 0x10 give 0x8010.
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + p[i]);
    }
    return sum;
}

uint32_t exfat_sum32(uint32_t sum, uint8_t byte) {
    return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + byte;
}

} // namespace fatfs

// ---- Public calls --------------------------------------------------------

FRESULT f_mount(FATFS* fs, const char* path, uint8_t opt) {
    const char* p = path;
    int vol = parse_volume(&p);
    if(vol < 0)
        return FR_INVALID_DRIVE;
    if(g_volumes[vol]) {
        // FSInfo has to be written while the volume still counts as mounted, because invalidating
        // clears the type and the flags it depends on.
        if(g_volumes[vol]->fs_type)
            flush_fsinfo(g_volumes[vol]);
        invalidate_volume(g_volumes[vol]);
        g_volumes[vol] = nullptr;
    }
    if(!fs)
        return FR_OK;
    invalidate_volume(fs);
    fs->vol = static_cast<uint8_t>(vol);
    fs->pdrv = 0;
    g_volumes[vol] = fs;
    // Unless opt is 1, the volume is just registered and the first path call mounts it. After a
    // failed immediate mount it stays registered too, so a later call tries again.
    if(opt != 1)
        return FR_OK;
    FATFS* rfs;
    return mount_volume(&path, &rfs, false);
}

FRESULT f_open(FIL* fp, const char* path, uint8_t mode) {
    if(!fp)
        return FR_INVALID_OBJECT;
    // Cleared first, so after a failed open validate rejects the object instead of using leftover
    // contents.
    fp->obj.fs = nullptr;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    FATFS* fs;
    // A mode bit other than FA_READ may change the volume, so it needs write access.
    FRESULT res = mount_volume(&path, &fs, (mode & ~FA_READ) != 0);
    if(res != FR_OK)
        return res;
    DIR dj;
    bool is_root;
    res = follow_path(&dj, fs, path, &is_root);
    if(res == FR_OK && is_root)
        res = FR_INVALID_NAME;
    bool created = false;
    if(mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        // follow_path left dj on the parent and the missing name in fs->name, which is what
        // dir_register works from.
        if(res == FR_NO_FILE) {
            res = dir_register(&dj, AM_ARC, 0, 0, 0);
            created = true;
        } else if(res == FR_OK) {
            if(dj.e_attr & (AM_RDO | AM_DIR))
                res = FR_DENIED;
            else if(mode & FA_CREATE_NEW)
                res = FR_EXIST;
        }
    } else if(res == FR_OK) {
        if(dj.e_attr & AM_DIR)
            res = FR_NO_FILE;
        else if((mode & FA_WRITE) && (dj.e_attr & AM_RDO))
            res = FR_DENIED;
    }
    if(res != FR_OK)
        return res;
    entry_object(&dj, &fp->obj);
    // A new file has no chain, and FA_CREATE_ALWAYS drops the old one, so just content that is
    // kept gets checked.
    if(!created && !(mode & FA_CREATE_ALWAYS)) {
        res = check_chain(&fp->obj, false);
        if(res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    fp->flag = mode;
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    if(created) {
        fp->flag |= kFaModified;
    } else if((mode & FA_CREATE_ALWAYS) && (fp->obj.sclust || fp->obj.objsize)) {
        uint32_t sc = fp->obj.sclust;
        // remove_chain needs the old size and contiguous flag to find the clusters, so they are
        // copied before the object is emptied. The entry is changed first, so it no longer names
        // the clusters when they are freed.
        FFOBJID old = fp->obj;
        fp->obj.sclust = 0;
        fp->obj.nofat = 0;
        fp->obj.objsize = 0;
        res = update_entry(&fp->obj);
        if(res == FR_OK && sc)
            res = remove_chain(&old, sc, 0);
        if(res == FR_OK)
            res = sync_fs(fs);
        if(res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    if(created) {
        res = sync_window(fs);
        if(res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    // FA_OPEN_APPEND contains the FA_OPEN_ALWAYS bit, so the whole value is compared.
    if((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize) {
        res = f_lseek(fp, fp->obj.objsize);
        if(res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_read(FIL* fp, void* buff, uint32_t btr, uint32_t* br) {
    *br = 0;
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK)
        return res;
    if(fp->err)
        return static_cast<FRESULT>(fp->err);
    if(!(fp->flag & FA_READ))
        return FR_DENIED;
    FFOBJID* obj = &fp->obj;
    // Reading stops at the end of the file with FR_OK; *br below the amount asked tells the
    // caller.
    uint64_t remain = obj->objsize > fp->fptr ? obj->objsize - fp->fptr : 0;
    if(btr > remain)
        btr = static_cast<uint32_t>(remain);
    uint8_t* buf = static_cast<uint8_t*>(buff);
    while(btr) {
        uint32_t in_sect = static_cast<uint32_t>(fp->fptr % kSS);
        uint32_t csect = static_cast<uint32_t>(fp->fptr / kSS % fs->csize);
        if(in_sect == 0 && csect == 0) {
            uint32_t clst;
            // At position 0 clust isn't set yet, so the chain starts from the object. At later
            // boundaries it is the previous cluster.
            if(fp->fptr == 0) {
                clst = obj->sclust;
            } else {
                res = next_cluster(obj, fp->clust, &clst);
                if(res != FR_OK)
                    break;
            }
            // Bytes remain, so a chain that ends here contradicts the size.
            if(clst < kFirstCluster) {
                res = FR_INT_ERR;
                break;
            }
            fp->clust = clst;
        }
        uint32_t sect = clst2sect(fs, fp->clust);
        if(!sect) {
            res = FR_INT_ERR;
            break;
        }
        sect += csect;
        uint32_t done;
        if(in_sect == 0 && btr >= kSS) {
            uint32_t cc = btr / kSS;
            res = contiguous_run(fp, csect, false, &cc);
            if(res != FR_OK)
                break;
            if(disk_read(fs->pdrv, buf, sect, cc) != RES_OK) {
                res = FR_DISK_ERR;
                break;
            }
            // The window may hold newer data for one of these sectors that the medium hasn't
            // received, so it is laid over what was read.
            if(fs->wflag && fs->winsect - sect < cc)
                memcpy(buf + (fs->winsect - sect) * kSS, fs->win, kSS);
            done = cc * kSS;
        } else {
            res = move_window(fs, sect);
            if(res != FR_OK)
                break;
            done = kSS - in_sect;
            if(done > btr)
                done = btr;
            memcpy(buf, fs->win + in_sect, done);
        }
        fp->fptr += done;
        buf += done;
        btr -= done;
        *br += done;
    }
    if(res != FR_OK)
        fp->err = static_cast<uint8_t>(res);
    return res;
}

FRESULT f_write(FIL* fp, const void* buff, uint32_t btw, uint32_t* bw) {
    *bw = 0;
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK)
        return res;
    if(fp->err)
        return static_cast<FRESULT>(fp->err);
    if(!(fp->flag & FA_WRITE))
        return FR_DENIED;
    return file_write(fp, static_cast<const uint8_t*>(buff), btw, bw);
}

FRESULT f_sync(FIL* fp) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK)
        return res;
    // Opening, writing and truncating set the flag when they change something, so a file that was
    // just read costs no write.
    if(!(fp->flag & kFaModified))
        return FR_OK;
    // Writing the entry moves the window, which flushes a partly filled data sector; sync_fs then
    // writes the entry itself.
    res = update_entry(&fp->obj);
    if(res == FR_OK)
        res = sync_fs(fs);
    if(res == FR_OK)
        fp->flag &= static_cast<uint8_t>(~kFaModified);
    return res;
}

FRESULT f_close(FIL* fp) {
    FRESULT res = f_sync(fp);
    // When the sync fails the object stays valid, so the caller can try to close it again.
    if(res == FR_OK)
        fp->obj.fs = nullptr;
    return res;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK)
        return res;
    if(fp->err)
        return static_cast<FRESULT>(fp->err);
    FFOBJID* obj = &fp->obj;
    if(ofs > obj->objsize) {
        if(!(fp->flag & FA_WRITE))
            ofs = obj->objsize;
        else if(!is_exfat(fs) && ofs > kFatMaxFileSize)
            ofs = kFatMaxFileSize;
    }
    // Done in two steps: first move within the data that exists, then write zeros for whatever
    // lies beyond.
    FSIZE_t pos = ofs < obj->objsize ? ofs : obj->objsize;
    const uint32_t bcs = cluster_bytes(fs);
    if(pos == 0) {
        fp->clust = 0;
    } else {
        // Cluster index of the byte before pos. For pos 8192 with 4096-byte clusters it is 1, the
        // second cluster, and the next transfer steps to the third, as the boundary rule of clust
        // requires.
        uint32_t target = static_cast<uint32_t>((pos - 1) / bcs);
        uint32_t c;
        // Chains can be followed forwards only, so a target behind the current cluster is walked
        // from the start.
        if(fp->fptr && fp->clust && (fp->fptr - 1) / bcs <= target) { // forward from where we are
            c = fp->clust;
            for(uint32_t i = static_cast<uint32_t>((fp->fptr - 1) / bcs); i < target; i++) {
                uint32_t nxt;
                res = next_cluster(obj, c, &nxt);
                if(res == FR_OK && nxt == 0)
                    res = FR_INT_ERR;
                if(res != FR_OK)
                    break;
                c = nxt;
            }
        } else {
            res = walk_chain(obj, target, &c);
        }
        if(res != FR_OK) {
            fp->err = static_cast<uint8_t>(res);
            return res;
        }
        fp->clust = c;
    }
    fp->fptr = pos;
    // Past the end: the file grows, the gap reads as zeros.
    static const uint8_t kZeros[kSS] = {};
    while(fp->fptr < ofs) {
        uint64_t gap = ofs - fp->fptr;
        // The first piece fills up the current sector: from 100 to 2000 the writes are 412, 512,
        // 512 and 464 bytes.
        uint32_t n = static_cast<uint32_t>(gap > kSS ? kSS - fp->fptr % kSS : gap);
        if(n > gap)
            n = static_cast<uint32_t>(gap);
        uint32_t bw = 0;
        res = file_write(fp, kZeros, n, &bw);
        if(res != FR_OK)
            return res;
        if(bw < n)
            break; // volume full: the position stops at the end
    }
    return FR_OK;
}

FRESULT f_truncate(FIL* fp) {
    FATFS* fs;
    FRESULT res = validate(&fp->obj, &fs);
    if(res != FR_OK)
        return res;
    if(fp->err)
        return static_cast<FRESULT>(fp->err);
    if(!(fp->flag & FA_WRITE))
        return FR_DENIED;
    FFOBJID* obj = &fp->obj;
    // At the end of the file there is nothing to cut off.
    if(fp->fptr >= obj->objsize)
        return FR_OK;
    if(fp->fptr == 0) {
        if(obj->sclust)
            res = remove_chain(obj, obj->sclust, 0);
        obj->sclust = 0;
        obj->nofat = 0;
    } else {
        uint32_t nxt;
        // objsize still has its old value here, and it must: for a contiguous file both
        // next_cluster and remove_chain take the run's end from it. It is lowered afterwards. On a
        // cluster boundary clust is the last cluster to keep.
        res = next_cluster(obj, fp->clust, &nxt);
        if(res == FR_OK && nxt)
            res = remove_chain(obj, nxt, fp->clust);
    }
    obj->objsize = fp->fptr;
    fp->flag |= kFaModified;
    if(res == FR_OK)
        res = sync_window(fs);
    if(res != FR_OK)
        fp->err = static_cast<uint8_t>(res);
    return res;
}

FRESULT f_opendir(DIR* dp, const char* path) {
    if(!dp)
        return FR_INVALID_OBJECT;
    dp->obj.fs = nullptr;
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, false);
    if(res != FR_OK)
        return res;
    bool is_root;
    res = follow_path(dp, fs, path, &is_root);
    if(res == FR_OK && !is_root) {
        if(!(dp->e_attr & AM_DIR)) {
            res = FR_NO_PATH;
        } else {
            // As in follow_path, the child is built separately because the parent's fields are
            // read while filling it.
            FFOBJID child;
            entry_object(dp, &child);
            dp->obj = child;
            if(dp->obj.sclust == 0 && !is_exfat(fs))
                root_object(fs, &dp->obj);
            res = dir_sdi(dp, 0);
        }
    }
    // For a caller that wants a folder, a missing last name means the path doesn't exist.
    if(res == FR_NO_FILE)
        res = FR_NO_PATH;
    if(res != FR_OK)
        dp->obj.fs = nullptr;
    return res;
}

FRESULT f_closedir(DIR* dp) {
    FRESULT res = validate(&dp->obj, nullptr);
    if(res == FR_OK)
        dp->obj.fs = nullptr;
    return res;
}

FRESULT f_readdir(DIR* dp, FILINFO* fno) {
    FRESULT res = validate(&dp->obj, nullptr);
    if(res != FR_OK)
        return res;
    // A null fno rewinds the directory to its first entry.
    if(!fno)
        return dir_sdi(dp, 0);
    res = dir_read(dp, false);
    // The end is reported as FR_OK with an empty name, so loops must test fname[0].
    if(res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if(res != FR_OK)
        return res;
    fill_info(dp, fno);
    // Moves on now so the next call starts on a fresh entry. Reaching the end here isn't reported
    // yet; the next call's dir_read sees it.
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(const char* path, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, false);
    if(res != FR_OK)
        return res;
    DIR dj;
    bool is_root;
    res = follow_path(&dj, fs, path, &is_root);
    // The root has no entry that could describe it. With fno null the call just tests whether the
    // path exists.
    if(res == FR_OK && is_root)
        return FR_INVALID_NAME;
    if(res == FR_OK && fno)
        fill_info(&dj, fno);
    return res;
}

FRESULT f_unlink(const char* path) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, true);
    if(res != FR_OK)
        return res;
    DIR dj;
    bool is_root;
    res = follow_path(&dj, fs, path, &is_root);
    if(res != FR_OK)
        return res;
    if(is_root)
        return FR_INVALID_NAME;
    if(dj.e_attr & AM_RDO)
        return FR_DENIED;
    FFOBJID obj;
    entry_object(&dj, &obj);
    if(obj.attr & AM_DIR) {
        if(obj.sclust < kFirstCluster)
            return FR_INT_ERR;
        DIR sub;
        memset(&sub, 0, sizeof(sub));
        sub.obj = obj;
        // A folder may go when dir_read finds no entry in it; the "." and ".." entries don't
        // count. Its own DIR keeps dj on the entry to be deleted.
        res = dir_sdi(&sub, 0);
        if(res == FR_OK)
            res = dir_read(&sub, false);
        if(res == FR_OK)
            return FR_DENIED;
        if(res != FR_NO_FILE)
            return res;
    }
    // The entry goes first, so the name is gone before its clusters become free for others. obj is
    // a copy and still knows the chain.
    res = dir_remove(&dj);
    if(res == FR_OK && obj.sclust)
        res = remove_chain(&obj, obj.sclust, 0);
    if(res == FR_OK)
        res = sync_fs(fs);
    return res;
}

FRESULT f_mkdir(const char* path) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, true);
    if(res != FR_OK)
        return res;
    DIR dj;
    bool is_root;
    res = follow_path(&dj, fs, path, &is_root);
    // This includes the root, for which follow_path answers FR_OK as well.
    if(res == FR_OK)
        return FR_EXIST;
    if(res != FR_NO_FILE)
        return res;
    FFOBJID nobj = {};
    nobj.fs = fs;
    uint32_t clst;
    res = create_chain(&nobj, 0, &clst);
    if(res != FR_OK)
        return res;
    if(clst == 0)
        return FR_DENIED;
    nobj.sclust = clst;
    // Needed if the folder has to be undone: on exFAT remove_chain works out the contiguous run
    // from this size.
    nobj.objsize = cluster_bytes(fs);
    res = zero_cluster(fs, clst);
    if(res == FR_OK && !is_exfat(fs)) { // "." and ".."
        res = move_window(fs, clst2sect(fs, clst));
        if(res == FR_OK) {
            // The ".." entry stores 0 for the root. On FAT12/16 the root already is 0; on FAT32
            // its real cluster has to be replaced.
            uint32_t parent = dj.obj.sclust;
            if(fs->fs_type == FS_FAT32 && parent == fs->dirbase)
                parent = 0;
            for(uint32_t k = 0; k < 2; k++) {
                uint8_t* e = fs->win + kDirEntrySize * k;
                memset(e + kDirName, ' ', kSfnLen);
                e[kDirName] = '.';
                if(k)
                    e[kDirName + 1] = '.';
                e[kDirAttr] = AM_DIR;
                sfn_put_cluster(e, k ? parent : clst);
                sfn_stamp(e, true);
            }
            fs->wflag = 1;
        }
    }
    if(res == FR_OK) {
        // The entry is written after the cluster is ready, so the name doesn't appear with
        // unprepared contents. FAT folders are recorded with size 0, exFAT ones with their
        // allocation.
        res = dir_register(&dj, AM_DIR, clst, nobj.nofat, is_exfat(fs) ? cluster_bytes(fs) : 0);
    }
    if(res == FR_OK) {
        res = sync_fs(fs);
    } else if(res != FR_DISK_ERR) {
        // The cluster is given back when the entry could not be made. After a disk error nothing
        // more is written.
        remove_chain(&nobj, clst, 0);
        sync_fs(fs);
    }
    return res;
}

FRESULT f_getfree(const char* path, uint32_t* nclst, FATFS** fatfs) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, false);
    if(res != FR_OK)
        return res;
    if(fatfs)
        *fatfs = fs;
    // An unknown count, or a "full" that may be a stale hint, is counted.
    if(fs->free_clst == 0 || fs->free_clst > fs->n_fatent - kFirstCluster) {
        uint32_t n = 0;
        if(is_exfat(fs)) {
            uint32_t bits = fs->n_fatent - kFirstCluster;
            // One bitmap byte covers 8 clusters. The test i + k < bits leaves out the spare bits
            // of the last byte: with 10 clusters, just two bits of the second byte count.
            for(uint32_t i = 0; i < bits; i += 8) {
                res = move_window(fs, fs->bitbase + i / (kSS * 8));
                if(res != FR_OK)
                    return res;
                uint8_t b = fs->win[i / 8 % kSS];
                for(uint32_t k = 0; k < 8 && i + k < bits; k++)
                    n += !((b >> k) & 1);
            }
        } else {
            for(uint32_t c = kFirstCluster; c < fs->n_fatent; c++) {
                uint32_t v;
                res = read_fat(fs, c, &v);
                if(res != FR_OK)
                    return res;
                n += v == 0;
            }
        }
        // Kept from now on by count_alloc, so later calls answer without counting, unless the
        // count reaches 0.
        fs->free_clst = n;
    }
    if(nclst)
        *nclst = fs->free_clst;
    return FR_OK;
}

namespace {

// Finds the label entry of the root directory; FR_NO_FILE when none.
FRESULT find_label(FATFS* fs, DIR* dj) {
    // On success the label entry is in the window, ready for dir_entry. When there is none,
    // dj->sect is 0, which f_setlabel relies on.
    memset(dj, 0, sizeof(*dj));
    root_object(fs, &dj->obj);
    FRESULT res = dir_sdi(dj, 0);
    if(res == FR_OK)
        res = dir_read(dj, true);
    if(res == FR_OK)
        res = dir_load(dj);
    return res;
}

bool label_char_ok_fat(uint8_t c) {
    // strchr would also match the terminating zero, but the first test has excluded it by then.
    return c >= 0x20 && c != 0x7F && !strchr("\"*+,./:;<=>?[\\]|", c);
}

} // namespace

FRESULT f_getlabel(const char* path, char* label, uint32_t* vsn) {
    FATFS* fs;
    FRESULT res = mount_volume(&path, &fs, false);
    if(res != FR_OK)
        return res;
    // label and vsn may each be null. The label buffer needs kLabelLen * 3 + 1 bytes: up to three
    // UTF-8 bytes per unit and the zero.
    if(label) {
        label[0] = 0;
        DIR dj;
        res = find_label(fs, &dj);
        if(res == FR_OK) {
            const uint8_t* e = dir_entry(&dj);
            uint16_t w[kLabelLen];
            uint32_t n = 0;
            if(is_exfat(fs)) {
                // The stored length comes from the medium and is cut to the size of w.
                uint32_t cnt = e[kExfatLabelLength] > kLabelLen ? kLabelLen : e[kExfatLabelLength];
                for(uint32_t i = 0; i < cnt; i++)
                    w[n++] = ld16(e + kExfatLabelText + 2 * i);
            } else {
                for(uint32_t i = 0; i < kLabelLen; i++)
                    w[n++] = fatfs_oem2uni(i == 0 && e[kDirName] == kDirE5Escape ? kDirDeleted : e[kDirName + i]);
                while(n && w[n - 1] == ' ')
                    n--;
            }
            if(!fatfs_utf16_to_utf8(w, n, label, kLabelLen * 3 + 1))
                label[0] = 0;
        } else if(res != FR_NO_FILE) {
            return res;
        }
        // Having no label is not an error; the caller gets an empty string.
        res = FR_OK;
    }
    if(vsn)
        *vsn = fs->serial;
    return res;
}

FRESULT f_setlabel(const char* label) {
    FATFS* fs;
    const char* p = label;
    FRESULT res = mount_volume(&p, &fs, true);
    if(res != FR_OK)
        return res;
    uint16_t w[kLabelLen];
    uint32_t n = 0;
    // Mounting moved p past a drive prefix, so "1:DATA" names volume 1 "DATA". Characters that
    // would need two units are refused.
    while(*p) {
        uint32_t c = fatfs_utf8_next(&p);
        if(c == 0xFFFFFFFF || c >= 0x10000 || fatfs_char_is_invalid(c) || n >= kLabelLen)
            return FR_INVALID_NAME;
        w[n++] = static_cast<uint16_t>(c);
    }
    while(n && w[n - 1] == ' ')
        n--;
    uint8_t oem[kLabelLen];
    memset(oem, ' ', kLabelLen);
    // FAT labels are converted and checked in full before anything is changed, so a bad character
    // leaves the old label in place.
    if(!is_exfat(fs)) {
        for(uint32_t i = 0; i < n; i++) {
            uint8_t c = fatfs_uni2oem(fatfs_wtoupper(w[i]));
            if(!c || !label_char_ok_fat(c))
                return FR_INVALID_NAME;
            oem[i] = c;
        }
        if(n && oem[0] == ' ')
            return FR_INVALID_NAME;
        // As in a short name, this first byte would mark the entry as deleted.
        if(oem[0] == kDirDeleted)
            oem[0] = kDirE5Escape;
    }
    DIR dj;
    res = find_label(fs, &dj);
    // With no label stored and none wanted there is nothing to write, and sect = 0 skips the entry
    // update below. Otherwise one free entry in the root is claimed.
    if(res == FR_NO_FILE) {
        if(n == 0)
            res = FR_OK;
        else {
            memset(&dj, 0, sizeof(dj));
            root_object(fs, &dj.obj);
            res = dir_alloc(&dj, 1);
            if(res == FR_OK)
                res = dir_load(&dj);
            if(res == FR_OK)
                memset(dir_entry(&dj), 0, kDirEntrySize);
        }
    }
    if(res != FR_OK)
        return res;
    if(dj.sect) {
        uint8_t* e = dir_entry(&dj);
        if(is_exfat(fs)) {
            memset(e, 0, kDirEntrySize);
            e[kExfatEntryType] = kExfatEntryLabel;
            e[kExfatLabelLength] = static_cast<uint8_t>(n);
            for(uint32_t i = 0; i < n; i++)
                st16(e + kExfatLabelText + 2 * i, w[i]);
        } else if(n == 0) {
            // An empty label deletes the FAT entry; on exFAT the entry stays with length 0.
            e[kDirName] = kDirDeleted;
        } else {
            memset(e, 0, kDirEntrySize);
            memcpy(e + kDirName, oem, kLabelLen);
            e[kDirAttr] = AM_VOL;
            st16(e + kDirWrtTime, kFatTime);
            st16(e + kDirWrtDate, kFatDate);
        }
        fs->wflag = 1;
    }
    if(!is_exfat(fs)) { // the boot sector (and the FAT32 backup) carry the label too
        // The boot sector's field can't be removed, so it gets the fixed text for "no label".
        if(n == 0)
            memcpy(oem, kNoLabel, kLabelLen);
        uint32_t ext = fs->fs_type == FS_FAT32 ? kBpb32Ext : kBpb16Ext;
        res = move_window(fs, fs->volbase);
        if(res != FR_OK)
            return res;
        uint16_t backup = fs->fs_type == FS_FAT32 ? ld16(fs->win + kBpb32BackupBoot) : 0;
        // Without the extended signature these bytes aren't known to be a label field and are left
        // alone.
        if(fs->win[ext + kExtBootSig] == kExtBootSigValue) {
            memcpy(fs->win + ext + kExtVolumeLabel, oem, kLabelLen);
            fs->wflag = 1;
        }
        // The backup's sector number comes from the medium, so it must lie in the reserved area
        // before the FAT, and that sector must look like a boot sector before it is changed.
        if(backup && backup < fs->fatbase - fs->volbase) {
            res = move_window(fs, fs->volbase + backup);
            if(res != FR_OK)
                return res;
            if(has_boot_signature(fs->win) && fs->win[ext + kExtBootSig] == kExtBootSigValue) {
                memcpy(fs->win + ext + kExtVolumeLabel, oem, kLabelLen);
                fs->wflag = 1;
            }
        }
    }
    return sync_fs(fs);
}
