// Formatting (exFAT, FAT32, FAT16) and MBR partitioning.
#include <string.h>

#include "fatfs_internal.h"
#include <fatfs/fatfs.h>
#include <fatfs/fatfs_unicode.h>

using namespace fatfs;

namespace {

// Writes an MBR partition table and puts empty exFAT, FAT32 or FAT16 volumes into its partitions.
// f_fdisk turns a list of sizes into partitions and writes sector 0; f_mkfs then finds a volume's
// partition there, picks a format and hands over to mkfs_exfat or mkfs_fat. Both settle the whole
// layout, and refuse one that does not fit, before their first write. Sectors are built in the one
// buffer that the caller supplies and Work carries, and the helpers overwrite it, so nothing in it
// survives a call to write_zeros or write_fat. The partition's type byte is changed only after the
// format has succeeded.
struct Work {
    uint8_t pdrv;
    uint8_t* buf;
    uint32_t sectors; // the buffer's capacity in sectors
};

FRESULT write_sectors(Work* w, uint32_t sect, const uint8_t* data, uint32_t n) {
    return disk_write(w->pdrv, data, sect, n) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Writes n sectors of zeros.
FRESULT write_zeros(Work* w, uint32_t sect, uint32_t n) {
    // One clear serves every write of the loop. The buffer must hold at least one sector, which
    // f_mkfs checks, or the loop would make no progress.
    memset(w->buf, 0, w->sectors * kSS);
    while(n) {
        // With an 8-sector buffer, 20 sectors go out as 8, 8 and 4.
        uint32_t k = n < w->sectors ? n : w->sectors;
        FRESULT res = write_sectors(w, sect, w->buf, k);
        if(res != FR_OK)
            return res;
        sect += k;
        n -= k;
    }
    return FR_OK;
}

// Every FAT volume made here has two FATs.
constexpr uint8_t kFatCopies = 2;

// A short jump over the boot sector's fields to the boot code at target.
void put_jump(uint8_t* b, uint32_t target) {
    b[kBsJumpBoot] = kJumpShort;
    // The displacement counts from the end of the two-byte jump instruction, so a target of 120 is
    // stored as 118. It is a signed byte, which limits how far the target may lie.
    b[kBsJumpBoot + 1] = static_cast<uint8_t>(target - 2);
    b[kBsJumpBoot + 2] = kNop;
}

// Rounds v up to a multiple of a, which must not be zero; align_up(100, 64) gives 128, and an
// exact multiple stays as it is.
uint32_t align_up(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

// Mixes the two numbers without a clock or random source, so the same arguments give the same
// serial.
uint32_t make_serial(uint32_t base, uint32_t size) {
    uint32_t h = 0x6A09E667u ^ base;
    h = (h ^ size) * 0x9E3779B1u;
    return h ^ (h >> 15);
}

// A FAT (all copies): entries 0 and 1, then chains given as (first, count)
// runs of consecutive clusters; everything else zero.
struct FatRun {
    uint32_t first;
    uint32_t count;
};

// Builds each FAT sector in the buffer from the runs, then zeros the tail of the copy in larger
// writes. With nruns = 0 only the two reserved entries are set, which is what FAT16 needs, as its
// root directory has no cluster.
FRESULT write_fat(
    Work* w, uint8_t type, uint32_t fat_sect, uint32_t fat_len, uint32_t copies, const FatRun* runs, uint32_t nruns
) {
    const uint32_t width = type == FS_FAT16 ? 2 : 4; // bytes per entry
    const uint32_t eoc = fat_eoc(type);
    for(uint32_t copy = 0; copy < copies; copy++) {
        for(uint32_t s = 0; s < fat_len;) {
            // Sectors beyond the reserved entries and the runs are zeros.
            uint32_t used_end = 0; // byte offset past the last non-zero entry
            // Starts at 1 because entries 0 and 1 are non-zero even without runs.
            uint32_t last_clst = 1;
            for(uint32_t r = 0; r < nruns; r++) {
                if(runs[r].first + runs[r].count - 1 > last_clst)
                    last_clst = runs[r].first + runs[r].count - 1;
            }
            // For a FAT32 root in cluster 2 this is (2 + 1) * 4 = 12 bytes, so only sector 0 is
            // built entry by entry.
            used_end = (last_clst + 1) * width;
            if(s * kSS >= used_end) {
                FRESULT res = write_zeros(w, fat_sect + copy * fat_len + s, fat_len - s);
                if(res != FR_OK)
                    return res;
                break;
            }
            memset(w->buf, 0, kSS);
            for(uint32_t i = 0; i < kSS; i += width) {
                // Turns the byte position within this copy of the FAT into a cluster number.
                uint32_t c = (s * kSS + i) / width;
                uint32_t v = 0;
                if(c == 0) // the media byte, the other bits set
                    v = (eoc & ~0xFFu) | kMediaFixed;
                else if(c == 1)
                    v = eoc;
                // Each cluster points to the next one and the last gets the end mark: a run of 3
                // from cluster 2 stores 3, 4 and the end mark in entries 2, 3 and 4.
                for(uint32_t r = 0; r < nruns; r++) {
                    if(c >= runs[r].first && c < runs[r].first + runs[r].count)
                        v = c + 1 == runs[r].first + runs[r].count ? eoc : c + 1;
                }
                if(type == FS_FAT16)
                    st16(w->buf + i, static_cast<uint16_t>(v));
                else
                    st32(w->buf + i, v);
            }
            FRESULT res = write_sectors(w, fat_sect + copy * fat_len + s, w->buf, 1);
            if(res != FR_OK)
                return res;
            s++;
        }
    }
    return FR_OK;
}

// Lays out, in order, two boot regions, one FAT and the cluster heap, whose first clusters hold
// the allocation bitmap, the up-case table and the root directory. au is in sectors and must be 0
// or a power of two, as the boot sector stores only its logarithm.
FRESULT mkfs_exfat(Work* w, uint32_t b_vol, uint32_t sz_vol, uint32_t au, uint32_t align) {
    if(au == 0)
        au = sz_vol <= 0x80000 ? 8 : sz_vol < 0x4000000 ? 64 : 256;
    if(sz_vol < 0x1000)
        return FR_MKFS_ABORTED;
    const uint32_t fat_off = 32;
    // Sized for the clusters the whole volume could hold. The heap is smaller than that, so the
    // FAT has an entry for each real cluster, with a few to spare.
    uint32_t sz_fat = ((sz_vol / au + kFirstCluster) * 4 + kSS - 1) / kSS;
    // The absolute sector is aligned, not the offset in the volume, since erase blocks count from
    // the start of the drive. For b_vol = 8192, a 129-sector FAT and align = 8192, sector 8353
    // rounds up to 16384 and heap_off is 8192.
    uint32_t heap_off = align_up(b_vol + fat_off + sz_fat, align) - b_vol;
    if(heap_off >= sz_vol)
        return FR_MKFS_ABORTED;
    uint32_t ncl = (sz_vol - heap_off) / au;
    if(ncl < 16 || ncl > kExfatMaxClusters)
        return FR_MKFS_ABORTED;
    const uint32_t bcs = au * kSS;

    // Up-case table size and check sum.
    UpcaseWriter uw;
    // The generator runs twice: here to learn the table's length, which fixes the root's cluster,
    // and its sum, which goes into the directory entry; later to write the same units. The sum
    // takes the low byte first, matching the order on disk.
    fatfs_upcase_writer_init(&uw);
    uint32_t up_bytes = 0, up_sum = 0;
    uint16_t unit;
    while(fatfs_upcase_writer_next(&uw, &unit)) {
        up_sum = exfat_sum32(up_sum, static_cast<uint8_t>(unit));
        up_sum = exfat_sum32(up_sum, static_cast<uint8_t>(unit >> 8));
        up_bytes += 2;
    }
    uint32_t bm_bytes = (ncl + 7) / 8;
    uint32_t n_bm = (bm_bytes + bcs - 1) / bcs, n_up = (up_bytes + bcs - 1) / bcs;
    // The three structures lie back to back from the first cluster. The bitmap below relies on
    // this when it marks the first `used` clusters as taken.
    uint32_t c_bm = kFirstCluster, c_up = c_bm + n_bm, c_root = c_up + n_up;
    uint32_t used = n_bm + n_up + 1;
    // Also leaves at least one cluster free in the new volume.
    if(used >= ncl)
        return FR_MKFS_ABORTED;
    // The first cluster of the heap has number kFirstCluster, not 0, hence the subtraction.
    auto sect_of = [&](uint32_t c) { return b_vol + heap_off + (c - kFirstCluster) * au; };

    FatRun runs[3] = {{c_bm, n_bm}, {c_up, n_up}, {c_root, 1}};
    FRESULT res = write_fat(w, FS_EXFAT, b_vol + fat_off, sz_fat, 1, runs, 3);
    if(res != FR_OK)
        return res;

    // Allocation bitmap.
    for(uint32_t s = 0; s < n_bm * au; s++) {
        // Bit 0 stands for the first cluster of the heap, so cluster c is bit c - kFirstCluster.
        // With 5 clusters in use, the first byte becomes 0x1F.
        uint32_t first_bit = s * kSS * 8;
        if(first_bit >= used) {
            res = write_zeros(w, sect_of(c_bm) + s, n_bm * au - s);
            if(res != FR_OK)
                return res;
            break;
        }
        memset(w->buf, 0, kSS);
        for(uint32_t b = first_bit; b < used && b < first_bit + kSS * 8; b++)
            w->buf[(b - first_bit) / 8] |= static_cast<uint8_t>(1u << (b % 8));
        res = write_sectors(w, sect_of(c_bm) + s, w->buf, 1);
        if(res != FR_OK)
            return res;
    }

    // Up-case table.
    fatfs_upcase_writer_init(&uw);
    // The size is rounded up to whole clusters. Once the generator is finished it keeps answering
    // false, so the remaining sectors are written as zeros.
    for(uint32_t s = 0; s < n_up * au; s++) {
        memset(w->buf, 0, kSS);
        // The position is tested before a unit is drawn; the other way round, one unit would be
        // lost at each sector boundary.
        for(uint32_t i = 0; i < kSS && fatfs_upcase_writer_next(&uw, &unit); i += 2)
            st16(w->buf + i, unit);
        res = write_sectors(w, sect_of(c_up) + s, w->buf, 1);
        if(res != FR_OK)
            return res;
    }

    // Root directory: an empty label, the bitmap and up-case entries.
    res = write_zeros(w, sect_of(c_root) + 1, au - 1);
    if(res != FR_OK)
        return res;
    // The entries are built after write_zeros, which uses the same buffer. The zero type byte
    // behind the third entry marks the end of the directory.
    memset(w->buf, 0, kSS);
    uint8_t* e = w->buf;
    e[kExfatEntryType] = kExfatEntryLabel;
    e += kDirEntrySize;
    e[kExfatEntryType] = kExfatEntryBitmap;
    st32(e + kExfatFirstCluster, c_bm);
    // The exact length in bytes, not the cluster-rounded one; the same holds for the up-case
    // table.
    st64(e + kExfatDataLength, bm_bytes);
    e += kDirEntrySize;
    e[kExfatEntryType] = kExfatEntryUpcase;
    st32(e + kExfatUpcaseChecksum, up_sum);
    st32(e + kExfatFirstCluster, c_up);
    st64(e + kExfatDataLength, up_bytes);
    res = write_sectors(w, sect_of(c_root), w->buf, 1);
    if(res != FR_OK)
        return res;

    // Boot region and its backup, with the check sum sector.
    uint32_t serial = make_serial(b_vol, sz_vol);
    // The boot regions come after the heap, so a write error up to here means that no new boot
    // sector has been written. Both copies have the same contents and therefore the same sum.
    for(uint32_t copy = 0; copy < 2; copy++) {
        uint32_t base = b_vol + copy * kExfatBootRegionSectors;
        uint32_t sum = 0;
        // Covers the sectors before the check sum sector, each summed from the buffer just before
        // it is written.
        for(uint32_t s = 0; s < kExfatBootChecksumSector; s++) {
            memset(w->buf, 0, kSS);
            uint8_t* b = w->buf;
            if(s == 0) {
                put_jump(b, kExfatBootCode);
                memcpy(b + kExfatFsName, kExfatFsNameValue, kBsOemNameLen);
                st64(b + kExfatPartitionOffset, b_vol);
                st64(b + kExfatVolumeLength, sz_vol);
                st32(b + kExfatFatOffset, fat_off);
                st32(b + kExfatFatLength, sz_fat);
                st32(b + kExfatHeapOffset, heap_off);
                st32(b + kExfatClusterCount, ncl);
                st32(b + kExfatRootCluster, c_root);
                st32(b + kExfatSerial, serial);
                st16(b + kExfatRevision, kExfatRevision1_00);
                b[kExfatBytesPerSectorShift] = kSectorShift;
                uint8_t shift = 0;
                // Finds the base-2 logarithm: 8 sectors per cluster give a shift of 3.
                while((1u << shift) < au)
                    shift++;
                b[kExfatSectorsPerClusterShift] = shift;
                b[kExfatNumFats] = 1;
                b[kExfatDriveSelect] = kDriveFixed;
                // Widened to 64 bits so that the product cannot overflow. The result stays below
                // 100, as used < ncl was checked above.
                b[kExfatPercentInUse] = static_cast<uint8_t>(static_cast<uint64_t>(used) * 100 / ncl);
                memset(b + kExfatBootCode, kBootCodeHalt, kExfatBootCodeLen);
                put_boot_signature(b);
            } else if(s <= kExfatExtBootSectors) {
                put_boot_signature(b);
            }
            for(uint32_t i = 0; i < kSS; i++) {
                // These bytes may change while the volume is in use without the sum being renewed,
                // so the exFAT format leaves them out of it.
                bool unsummed = i == kExfatVolumeFlags || i == kExfatVolumeFlags + 1 || i == kExfatPercentInUse;
                if(s == 0 && unsummed)
                    continue;
                sum = exfat_sum32(sum, b[i]);
            }
            res = write_sectors(w, base + s, w->buf, 1);
            if(res != FR_OK)
                return res;
        }
        // The check sum sector is the 32-bit sum repeated from end to end.
        for(uint32_t i = 0; i < kSS; i += 4)
            st32(w->buf + i, sum);
        res = write_sectors(w, base + kExfatBootChecksumSector, w->buf, 1);
        if(res != FR_OK)
            return res;
    }
    // Clears the gap between the backup region and the FAT, 8 sectors with the 12-sector regions
    // of exFAT.
    const uint32_t boot_regions = 2 * kExfatBootRegionSectors;
    return write_zeros(w, b_vol + boot_regions, fat_off - boot_regions);
}

// The boot sector of a FAT volume; ext is where its extended BPB starts.
void fat_bpb(
    uint8_t* b,
    uint32_t ext,
    uint32_t au,
    uint32_t rsv,
    uint32_t nroot,
    uint32_t b_vol,
    uint32_t sz_vol,
    uint32_t serial,
    const char* type
) {
    // Fields not set here stay zero. The caller adds those that differ between FAT16 and FAT32,
    // such as the FAT size, and so must do it after this call.
    memset(b, 0, kSS);
    // The boot code begins directly behind the extended BPB, whose place depends on the type.
    put_jump(b, ext + kExtSize);
    memcpy(b + kBsOemName, "VORNFAT ", kBsOemNameLen);
    st16(b + kBpbBytesPerSector, kSS);
    b[kBpbSectorsPerCluster] = static_cast<uint8_t>(au);
    st16(b + kBpbReservedSectors, static_cast<uint16_t>(rsv));
    b[kBpbNumFats] = kFatCopies;
    st16(b + kBpbRootEntries, static_cast<uint16_t>(nroot));
    // Only one of the two size fields is filled; the zero in the other tells a reader which one
    // counts.
    if(sz_vol <= UINT16_MAX)
        st16(b + kBpbTotalSectors16, static_cast<uint16_t>(sz_vol));
    else
        st32(b + kBpbTotalSectors32, sz_vol);
    b[kBpbMedia] = kMediaFixed;
    st16(b + kBpbSectorsPerTrack, kChsSectorsPerTrack);
    st16(b + kBpbNumHeads, kChsHeads);
    st32(b + kBpbHiddenSectors, b_vol);
    uint8_t* p = b + ext;
    p[kExtDriveNumber] = kDriveFixed;
    p[kExtBootSig] = kExtBootSigValue;
    st32(p + kExtVolumeId, serial);
    memcpy(p + kExtVolumeLabel, kNoLabel, kLabelLen);
    // Copies a fixed 8 bytes, so type must be padded with spaces to that length.
    memcpy(p + kExtFsType, type, kBsOemNameLen);
    put_boot_signature(b);
}

// Lays out a FAT volume; answers FR_MKFS_ABORTED when the cluster count
// does not suit the type.
FRESULT mkfs_fat(Work* w, uint8_t type, uint32_t b_vol, uint32_t sz_vol, uint32_t au_req, uint32_t align) {
    // FAT32 keeps its root in an ordinary cluster chain; FAT16 has a fixed area of 512 entries
    // before the data.
    const uint32_t nroot = type == FS_FAT32 ? 0 : 512;
    const uint32_t root_sects = nroot * kDirEntrySize / kSS;
    uint32_t au = au_req;
    if(au == 0) {
        if(type == FS_FAT32)
            au = sz_vol < 0x1000000 ? 8 : sz_vol < 0x2000000 ? 16 : sz_vol < 0x4000000 ? 32 : 64;
        else
            for(au = 1; au < kFatMaxClusterSectors && sz_vol / au > 65000; au *= 2) {
            }
    }
    while(true) {
        uint32_t rsv = type == FS_FAT32 ? 32 : 1;
        uint32_t ncl_est = sz_vol / au;
        uint32_t sz_fat = ((ncl_est + kFirstCluster) * (type == FS_FAT32 ? 4 : 2) + kSS - 1) / kSS;
        uint32_t b_data = align_up(b_vol + rsv + kFatCopies * sz_fat + root_sects, align);
        // The alignment padding goes into the reserved area, so the FATs and the root end exactly
        // at b_data. With b_vol = 8192, two FATs of 782 sectors, no root area and align = 8192,
        // b_data is 16384 and rsv grows from 32 to 6628.
        rsv = b_data - (b_vol + kFatCopies * sz_fat + root_sects);
        uint32_t sys = b_data - b_vol;
        // The BPB stores the reserved count in 16 bits, so larger padding cannot be expressed.
        if(sys >= sz_vol || rsv > UINT16_MAX)
            return FR_MKFS_ABORTED;
        uint32_t ncl = (sz_vol - sys) / au;
        uint32_t min_ncl = type == FS_FAT32 ? kFat16MaxClusters + 1 : kFat12MaxClusters + 1;
        uint32_t max_ncl = type == FS_FAT32 ? kFat32MaxClusters : kFat16MaxClusters;
        // With 512-byte sectors and align = 1, a FAT32 volume of 400000 sectors gets 49898
        // clusters at 8 sectors each, too few, and 99601 at 4, which passes. A size the caller
        // asked for is not adjusted.
        if(ncl < min_ncl || ncl > max_ncl) {
            if(au_req)
                return FR_MKFS_ABORTED;
            if(ncl < min_ncl) {
                if(au == 1)
                    return FR_MKFS_ABORTED;
                au /= 2;
            } else {
                if(au >= kFatMaxClusterSectors)
                    return FR_MKFS_ABORTED;
                au *= 2;
            }
            continue;
        }
        uint32_t serial = make_serial(b_vol, sz_vol);
        uint32_t b_fat = b_vol + rsv;
        // Clears the reserved area first; the boot sector and its companions are then written over
        // it.
        FRESULT res = write_zeros(w, b_vol, rsv);
        if(res != FR_OK)
            return res;
        if(type == FS_FAT32) {
            fat_bpb(w->buf, kBpb32Ext, au, rsv, nroot, b_vol, sz_vol, serial, "FAT32   ");
            st32(w->buf + kBpb32FatSize, sz_fat);
            st32(w->buf + kBpb32RootCluster, kFirstCluster);
            st16(w->buf + kBpb32FsInfo, kFat32FsInfoSector);
            st16(w->buf + kBpb32BackupBoot, kFat32BackupBootSector);
        } else {
            fat_bpb(w->buf, kBpb16Ext, au, rsv, nroot, b_vol, sz_vol, serial, "FAT16   ");
            st16(w->buf + kBpbFatSize16, static_cast<uint16_t>(sz_fat));
        }
        res = write_sectors(w, b_vol, w->buf, 1);
        if(res == FR_OK && type == FS_FAT32) {
            // The backup is the same boot sector, so it must go out before the buffer is reused
            // for FSINFO.
            res = write_sectors(w, b_vol + kFat32BackupBootSector, w->buf, 1);
            memset(w->buf, 0, kSS);
            fsinfo_put(w->buf, ncl - 1, kFirstCluster); // the root holds the first cluster
            if(res == FR_OK)
                res = write_sectors(w, b_vol + kFat32FsInfoSector, w->buf, 1);
            if(res == FR_OK)
                res = write_sectors(w, b_vol + kFat32BackupBootSector + 1, w->buf, 1);
        }
        if(res != FR_OK)
            return res;
        FatRun root = {kFirstCluster, 1};
        // For FAT16 the run is passed but not counted.
        res = write_fat(w, type, b_fat, sz_fat, kFatCopies, &root, type == FS_FAT32 ? 1 : 0);
        if(res != FR_OK)
            return res;
        // For FAT32 root_sects is 0, so this clears the first cluster, the root directory. For
        // FAT16 it clears the fixed root area that ends at b_data.
        return write_zeros(w, b_data - root_sects, type == FS_FAT32 ? au : root_sects);
    }
}

// Sets the MBR type byte of a partition to match its new format.
FRESULT set_partition_type(Work* w, uint8_t part, uint8_t sys) {
    // Sector 0 is read again because formatting has overwritten the buffer; the other entries and
    // the boot code are kept. part counts from 1.
    if(disk_read(w->pdrv, w->buf, 0, 1) != RES_OK)
        return FR_DISK_ERR;
    w->buf[mbr_entry(part - 1u) + kPteType] = sys;
    return write_sectors(w, 0, w->buf, 1);
}

// Packs a sector address into the three CHS bytes of an MBR entry, or a fixed marker if the
// cylinder is too large for them. With 255 heads and 63 sectors, address 2048 is cylinder 0, head
// 32, sector 33, as sectors count from 1.
void chs(uint32_t lba, uint8_t* p) {
    uint32_t cyl = lba / (kChsHeads * kChsSectorsPerTrack);
    if(cyl > kChsMaxCylinder) {
        memcpy(p, kChsBeyond, sizeof(kChsBeyond));
        return;
    }
    uint32_t head = lba / kChsSectorsPerTrack % kChsHeads, sec = lba % kChsSectorsPerTrack + 1;
    p[kChsHead] = static_cast<uint8_t>(head);
    p[kChsSector] = static_cast<uint8_t>(((cyl >> 2) & 0xC0) | sec); // cylinder bits 8-9 on top
    p[kChsCylinder] = static_cast<uint8_t>(cyl);
}

} // namespace

// Computes the partitions without touching the disk and returns how many were placed; unused slots
// are 0. The list ends at the first zero size or after four entries. Values up to 100 are
// percentages of the whole disk, larger ones are sectors.
uint32_t f_fdisk_layout(uint32_t disk_sectors, const uint32_t szt[4], uint32_t start[4], uint32_t count[4]) {
    uint32_t next = FF_PART_ALIGN, n = 0;
    for(uint32_t i = 0; i < kMbrEntries; i++) {
        start[i] = count[i] = 0;
    }
    for(uint32_t i = 0; i < kMbrEntries && szt[i]; i++) {
        uint64_t want = szt[i] <= 100 ? static_cast<uint64_t>(disk_sectors) * szt[i] / 100 : szt[i];
        if(next >= disk_sectors)
            break;
        // The last partition is cut to the space left. If FF_PART_ALIGN were 8192, {50, 50} on
        // 1000000 sectors would give 500000 sectors at 8192, then 483904 at 516096.
        if(want > disk_sectors - next)
            want = disk_sectors - next;
        if(want == 0)
            break;
        start[n] = next;
        count[n] = static_cast<uint32_t>(want);
        n++;
        uint64_t end = static_cast<uint64_t>(next) + want;
        end = (end + FF_PART_ALIGN - 1) / FF_PART_ALIGN * FF_PART_ALIGN;
        // The next start would not fit in 32 bits; the partition just placed still counts.
        if(end > UINT32_MAX)
            break;
        next = static_cast<uint32_t>(end);
    }
    return n;
}

// Replaces the whole of sector 0, including old entries and boot code. work must hold at least one
// sector, and szt must have four entries or end with a zero.
FRESULT f_fdisk(uint8_t pdrv, const uint32_t szt[], void* work) {
    if(!szt || !work)
        return FR_INVALID_PARAMETER;
    DSTATUS st = disk_initialize(pdrv);
    if(st & STA_NOINIT)
        return FR_NOT_READY;
    if(st & STA_PROTECT)
        return FR_WRITE_PROTECTED;
    uint32_t total = 0;
    if(disk_ioctl(pdrv, GET_SECTOR_COUNT, &total) != RES_OK || total == 0)
        return FR_DISK_ERR;
    for(uint8_t v = 0; v < FF_VOLUMES; v++) { // every volume of the drive is gone
        FATFS* fs = registered_volume(v);
        if(fs && fs->pdrv == pdrv)
            invalidate_volume(fs);
    }
    uint32_t start[kMbrEntries], count[kMbrEntries];
    uint32_t n = f_fdisk_layout(total, szt, start, count);
    if(n == 0)
        return FR_MKFS_ABORTED;
    uint8_t* b = static_cast<uint8_t*>(work);
    memset(b, 0, kSS);
    for(uint32_t i = 0; i < n; i++) {
        uint8_t* p = b + mbr_entry(i);
        chs(start[i], p + kPteStartChs);
        p[kPteType] = kPartExfat; // until f_mkfs sets the type of its format
        // The end address is inclusive, hence the - 1.
        chs(start[i] + count[i] - 1, p + kPteEndChs);
        st32(p + kPteStartLba, start[i]);
        st32(p + kPteSectorCount, count[i]);
    }
    st32(b + kMbrDiskSignature, make_serial(total, n));
    put_boot_signature(b);
    if(disk_write(pdrv, b, 0, 1) != RES_OK)
        return FR_DISK_ERR;
    return disk_ioctl(pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// Formats the existing partition that belongs to the volume named in path. A path without a
// leading digit and colon, or a null one, means volume 0. au is in bytes, and 0 leaves the cluster
// size to the format.
FRESULT f_mkfs(const char* path, uint8_t opt, uint32_t au, void* work, uint32_t len) {
    const char* p = path;
    uint8_t vol = 0;
    if(p && p[0] >= '0' && p[0] <= '9' && p[1] == ':') {
        vol = static_cast<uint8_t>(p[0] - '0');
        if(vol >= FF_VOLUMES)
            return FR_INVALID_DRIVE;
    }
    if(!work || len < kSS)
        return FR_MKFS_ABORTED;
    if((opt & FM_ANY) == 0)
        return FR_INVALID_PARAMETER;
    // au & (au - 1) is non-zero unless au is a power of two: 4096 & 4095 is 0, 6144 & 6143 is not.
    if(au && (au < kSS || (au & (au - 1)) || au > kExfatMaxClusterBytes))
        return FR_INVALID_PARAMETER;
    Work w = {0, static_cast<uint8_t*>(work), len / kSS};
    // Done before anything is written, so that a mounted volume does not go on using its state
    // from the old contents.
    FATFS* fs = registered_volume(vol);
    if(fs)
        invalidate_volume(fs);
    DSTATUS st = disk_initialize(w.pdrv);
    if(st & STA_NOINIT)
        return FR_NOT_READY;
    if(st & STA_PROTECT)
        return FR_WRITE_PROTECTED;
    uint32_t align = 1;
    // The erase block size is only used for alignment, so a failed query or an unusable value
    // falls back to 1 instead of stopping the format.
    if(disk_ioctl(w.pdrv, GET_BLOCK_SIZE, &align) != RES_OK || align == 0 || align > 32768 || (align & (align - 1))) {
        align = 1;
    }

    // The volume is a partition of the MBR.
    if(disk_read(w.pdrv, w.buf, 0, 1) != RES_OK)
        return FR_DISK_ERR;
    uint8_t part = vol_partition(vol);
    const uint8_t* pe = w.buf + mbr_entry(part - 1u);
    if(!has_boot_signature(w.buf) || pe[kPteType] == kPartEmpty)
        return FR_MKFS_ABORTED;
    // Both values are copied now because pe points into the work buffer, which formatting
    // overwrites.
    uint32_t b_vol = ld32(pe + kPteStartLba), sz_vol = ld32(pe + kPteSectorCount);
    if(b_vol == 0 || sz_vol < 128)
        return FR_MKFS_ABORTED;

    uint8_t fmt;
    // Among the allowed formats the size decides: exFAT from 0x4000000 sectors, FAT32 from
    // 0x400000, FAT16 below. A format that is the only one allowed is taken at any size, and its
    // own limits may then refuse it. With all three allowed, 0x800000 sectors become FAT32.
    if((opt & FM_EXFAT) && (sz_vol >= 0x4000000 || !(opt & (FM_FAT | FM_FAT32))))
        fmt = FS_EXFAT;
    else if((opt & FM_FAT32) && (sz_vol >= 0x400000 || !(opt & FM_FAT)))
        fmt = FS_FAT32;
    else if(opt & FM_FAT)
        fmt = FS_FAT16;
    else
        fmt = FS_EXFAT;
    uint32_t au_sect = au / kSS;
    // au was checked against the larger exFAT limit above; the FAT limit can only be applied once
    // the format is known.
    if(fmt != FS_EXFAT && au_sect > kFatMaxClusterSectors)
        return FR_INVALID_PARAMETER;

    FRESULT res = fmt == FS_EXFAT ? mkfs_exfat(&w, b_vol, sz_vol, au_sect, align)
                                  : mkfs_fat(&w, fmt, b_vol, sz_vol, au_sect, align);
    if(res != FR_OK)
        return res;
    uint8_t sys = fmt == FS_EXFAT ? kPartExfat : fmt == FS_FAT32 ? kPartFat32Lba : kPartFat16Lba;
    res = set_partition_type(&w, part, sys);
    if(res != FR_OK)
        return res;
    return disk_ioctl(w.pdrv, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
