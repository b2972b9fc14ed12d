// Shared inside the library: byte access, the sector window, cluster chains.
#pragma once

#include <string.h>

#include <fatfs/fatfs.h>

#include "fatfs_layout.h"

namespace fatfs {

inline uint16_t ld16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ld32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ld64(const uint8_t* p) {
    return ld32(p) | (static_cast<uint64_t>(ld32(p + 4)) << 32);
}
inline void st16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void st32(uint8_t* p, uint32_t v) {
    for(int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void st64(uint8_t* p, uint64_t v) {
    st32(p, static_cast<uint32_t>(v));
    st32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The fixed time stamp of everything written: 2024-02-23 00:00:00.
constexpr uint16_t kFatDate = ((2024 - 1980) << 9) | (2 << 5) | 23;
constexpr uint16_t kFatTime = 0;
constexpr uint32_t kExfatTimestamp = (static_cast<uint32_t>(kFatDate) << 16) | kFatTime;

// The end-of-chain mark of a volume type.
inline uint32_t fat_eoc(uint8_t fs_type) {
    switch(fs_type) {
    case FS_FAT12:
        return kFat12Eoc;
    case FS_FAT16:
        return kFat16Eoc;
    case FS_FAT32:
        return kFat32Eoc;
    default:
        return kExfatEoc;
    }
}

// Fills a zeroed sector as FSInfo.
inline void fsinfo_put(uint8_t* sector, uint32_t free_count, uint32_t next_free) {
    st32(sector + kFsiLeadSig, kFsiLeadSigValue);
    st32(sector + kFsiStrucSig, kFsiStrucSigValue);
    st32(sector + kFsiFreeCount, free_count);
    st32(sector + kFsiNextFree, next_free);
    st32(sector + kFsiTrailSig, kFsiTrailSigValue);
}

inline void put_boot_signature(uint8_t* sector) {
    st16(sector + kBootSignatureOffset, kBootSignature);
}
inline bool has_boot_signature(const uint8_t* sector) {
    return ld16(sector + kBootSignatureOffset) == kBootSignature;
}

// Volume number -> partition of physical drive 0.
inline uint8_t vol_partition(uint8_t vol) {
    return static_cast<uint8_t>(vol + 1);
}

// The volume object registered for a volume number, or null.
FATFS* registered_volume(uint8_t vol);
// Forgets the mounted state of a volume (its open objects become invalid).
void invalidate_volume(FATFS* fs);

// exFAT check sums.
uint16_t exfat_sum16(uint16_t sum, const uint8_t* p, size_t n, bool skip_sum_field);
uint32_t exfat_sum32(uint32_t sum, uint8_t byte);

} // namespace fatfs
