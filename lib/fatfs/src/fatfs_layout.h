// The on-disk structures the library reads and writes: byte offsets of
// their fields, entry types and marks. Offsets count from the start of the
// structure named in each group's comment.
#pragma once

#include <stdint.h>

#include <fatfs/fatfs.h>

namespace fatfs {

// ---- Sector -------------------------------------------------------------

constexpr uint32_t kSS = FF_SECTOR_SIZE;
constexpr uint8_t kSectorShift = 9; // log2 of the sector size
static_assert(1u << kSectorShift == kSS);

// The last two bytes of an MBR, a boot sector and an exFAT extended boot
// sector.
constexpr uint32_t kBootSignatureOffset = 510;
constexpr uint16_t kBootSignature = 0xAA55;

// A volume label: up to 11 characters (FAT: code-page bytes, space padded).
constexpr uint32_t kLabelLen = 11;

// ---- MBR (sector 0 of the drive) ----------------------------------------

constexpr uint32_t kMbrDiskSignature = 440;
constexpr uint32_t kMbrPartitionTable = 446;
constexpr uint32_t kMbrEntrySize = 16;
constexpr uint32_t kMbrEntries = 4;

// A partition table entry.
constexpr uint32_t kPteStartChs = 1;
constexpr uint32_t kPteType = 4;
constexpr uint32_t kPteEndChs = 5;
constexpr uint32_t kPteStartLba = 8;
constexpr uint32_t kPteSectorCount = 12;

// Partition types.
constexpr uint8_t kPartEmpty = 0x00;
constexpr uint8_t kPartExfat = 0x07;
constexpr uint8_t kPartFat32Lba = 0x0C;
constexpr uint8_t kPartFat16Lba = 0x0E;
constexpr uint8_t kPartGptProtective = 0xEE;
constexpr uint8_t kPartFat12 = 0x01;
constexpr uint8_t kPartFat16Small = 0x04;
constexpr uint8_t kPartFat16 = 0x06;
constexpr uint8_t kPartFat32Chs = 0x0B;

// CHS addresses (3 bytes): the geometry they assume, their bytes, and the
// mark of an address beyond the last cylinder.
constexpr uint32_t kChsHeads = 255;
constexpr uint32_t kChsSectorsPerTrack = 63;
constexpr uint32_t kChsMaxCylinder = 1023;
constexpr uint32_t kChsHead = 0;
constexpr uint32_t kChsSector = 1;
constexpr uint32_t kChsCylinder = 2;
constexpr uint8_t kChsBeyond[3] = {0xFE, 0xFF, 0xFF};

// Offset of the entry for partition index (0-3) in the MBR.
constexpr uint32_t mbr_entry(uint32_t index) {
    return kMbrPartitionTable + index * kMbrEntrySize;
}

// ---- Boot sector and BPB of FAT12/16/32 ---------------------------------

constexpr uint32_t kBsJumpBoot = 0; // 3 bytes
constexpr uint32_t kBsOemName = 3;  // 8 bytes
constexpr uint32_t kBsOemNameLen = 8;
constexpr uint32_t kBpbBytesPerSector = 11;
constexpr uint32_t kBpbSectorsPerCluster = 13;
constexpr uint32_t kBpbReservedSectors = 14;
constexpr uint32_t kBpbNumFats = 16;
constexpr uint32_t kBpbRootEntries = 17;
constexpr uint32_t kBpbTotalSectors16 = 19;
constexpr uint32_t kBpbMedia = 21;
constexpr uint32_t kBpbFatSize16 = 22;
constexpr uint32_t kBpbSectorsPerTrack = 24;
constexpr uint32_t kBpbNumHeads = 26;
constexpr uint32_t kBpbHiddenSectors = 28;
constexpr uint32_t kBpbTotalSectors32 = 32;

// FAT32 only.
constexpr uint32_t kBpb32FatSize = 36;
constexpr uint32_t kBpb32FsVersion = 42;
constexpr uint32_t kBpb32RootCluster = 44;
constexpr uint32_t kBpb32FsInfo = 48;
constexpr uint32_t kBpb32BackupBoot = 50;

// The extended BPB: where it starts, then its fields from that start.
constexpr uint32_t kBpb16Ext = 36;
constexpr uint32_t kBpb32Ext = 64;
constexpr uint32_t kExtDriveNumber = 0;
constexpr uint32_t kExtBootSig = 2;
constexpr uint32_t kExtVolumeId = 3;
constexpr uint32_t kExtVolumeLabel = 7; // 11 bytes
constexpr uint32_t kExtFsType = 18;     // 8 bytes
constexpr uint32_t kExtSize = 26;
constexpr uint8_t kExtBootSigValue = 0x29; // the label and type fields are present

// Values.
constexpr uint8_t kJumpShort = 0xEB; // followed by a displacement and kNop
constexpr uint8_t kJumpNear = 0xE9;
constexpr uint8_t kNop = 0x90;
constexpr uint8_t kMediaFixed = 0xF8;
constexpr uint8_t kDriveFixed = 0x80;
constexpr const char kNoLabel[] = "NO NAME    ";

// Sectors from the volume's start where our FAT32 volumes keep FSInfo and
// the backup boot sector (whose next sector is the backup FSInfo).
constexpr uint32_t kFat32FsInfoSector = 1;
constexpr uint32_t kFat32BackupBootSector = 6;

// ---- FSInfo (FAT32) -----------------------------------------------------

constexpr uint32_t kFsiLeadSig = 0;
constexpr uint32_t kFsiStrucSig = 484;
constexpr uint32_t kFsiFreeCount = 488;
constexpr uint32_t kFsiNextFree = 492;
constexpr uint32_t kFsiTrailSig = 508;
constexpr uint32_t kFsiLeadSigValue = 0x41615252;
constexpr uint32_t kFsiStrucSigValue = 0x61417272;
constexpr uint32_t kFsiTrailSigValue = 0xAA550000;
constexpr uint32_t kFsiUnknown = 0xFFFFFFFF; // free count or next free not known

// ---- FAT entries and cluster numbers ------------------------------------

// Entries 0 and 1 of a FAT are reserved: data clusters count from 2.
constexpr uint32_t kFirstCluster = 2;

// Cluster counts decide the FAT type.
constexpr uint32_t kFat12MaxClusters = 4084;
constexpr uint32_t kFat16MaxClusters = 65524;
constexpr uint32_t kFat32MaxClusters = 0x0FFFFFF5;
constexpr uint32_t kFatMaxClusterSectors = 128;

// End-of-chain marks: every bit of the entry set. FAT32 entries use 28
// bits and keep the upper four.
constexpr uint32_t kFat12Eoc = 0xFFF;
constexpr uint32_t kFat16Eoc = 0xFFFF;
constexpr uint32_t kFat32Eoc = 0x0FFFFFFF;
constexpr uint32_t kExfatEoc = 0xFFFFFFFF;
constexpr uint32_t kFat12EntryMask = 0xFFF;
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;

// Files on FAT12/16/32 have 32-bit sizes.
constexpr uint64_t kFatMaxFileSize = 0xFFFFFFFF;

// ---- Short directory entry (FAT12/16/32) --------------------------------

constexpr uint32_t kDirEntrySize = 32;
constexpr uint32_t kDirName = 0; // 8 + 3 bytes, space padded
constexpr uint32_t kSfnLen = 11;
constexpr uint32_t kSfnBaseLen = 8;
constexpr uint32_t kSfnExtLen = 3;
constexpr uint32_t kDirAttr = 11;
constexpr uint32_t kDirNtRes = 12;
constexpr uint32_t kDirCrtTime = 14;
constexpr uint32_t kDirCrtDate = 16;
constexpr uint32_t kDirAccDate = 18;
constexpr uint32_t kDirClusHi = 20;
constexpr uint32_t kDirWrtTime = 22;
constexpr uint32_t kDirWrtDate = 24;
constexpr uint32_t kDirClusLo = 26;
constexpr uint32_t kDirFileSize = 28;

// Marks in the first name byte.
constexpr uint8_t kDirEnd = 0x00;      // this and every later entry unused
constexpr uint8_t kDirDeleted = 0xE5;  // a free entry
constexpr uint8_t kDirE5Escape = 0x05; // a name that starts with byte 0xE5

// The attribute bits (AM_*) and the combination that marks a long-name entry.
constexpr uint8_t kAttrMask = 0x3F;
constexpr uint8_t kAttrLongName = AM_RDO | AM_HID | AM_SYS | AM_VOL;

// kDirNtRes: base and extension are shown in lower case.
constexpr uint8_t kNtResLowerBase = 0x08;
constexpr uint8_t kNtResLowerExt = 0x10;

// A FAT directory holds at most this many entries.
constexpr uint32_t kFatDirMaxEntries = 65536;

// ---- Long-name entry (FAT12/16/32) --------------------------------------

constexpr uint32_t kLfnOrd = 0;
constexpr uint32_t kLfnChecksum = 13;
constexpr uint32_t kLfnFirstClusLo = 26; // always 0
// Where the entry's 13 UTF-16 units sit.
constexpr uint32_t kLfnChars = 13;
constexpr uint8_t kLfnCharOffsets[kLfnChars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t kLfnLast = 0x40;    // in kLfnOrd: the first entry on disk, the name's end
constexpr uint8_t kLfnOrdMask = 0x1F; // in kLfnOrd: the part's number, from 1
constexpr uint32_t kLfnMaxEntries = 20;
constexpr uint16_t kLfnPad = 0xFFFF; // units after the name's terminating zero

// ---- exFAT boot region (main at sector 0, backup at sector 12) ----------

constexpr uint32_t kExfatBootRegionSectors = 12;
constexpr uint32_t kExfatExtBootSectors = 8; // sectors 1-8, signed
constexpr uint32_t kExfatBootChecksumSector = 11;

// The boot sector.
constexpr uint32_t kExfatFsName = 3; // 8 bytes
constexpr const char kExfatFsNameValue[] = "EXFAT   ";
constexpr uint32_t kExfatPartitionOffset = 64;
constexpr uint32_t kExfatVolumeLength = 72;
constexpr uint32_t kExfatFatOffset = 80;
constexpr uint32_t kExfatFatLength = 84;
constexpr uint32_t kExfatHeapOffset = 88;
constexpr uint32_t kExfatClusterCount = 92;
constexpr uint32_t kExfatRootCluster = 96;
constexpr uint32_t kExfatSerial = 100;
constexpr uint32_t kExfatRevision = 104;
constexpr uint32_t kExfatVolumeFlags = 106; // 2 bytes, outside the boot check sum
constexpr uint32_t kExfatBytesPerSectorShift = 108;
constexpr uint32_t kExfatSectorsPerClusterShift = 109;
constexpr uint32_t kExfatNumFats = 110;
constexpr uint32_t kExfatDriveSelect = 111;
constexpr uint32_t kExfatPercentInUse = 112; // outside the boot check sum
constexpr uint32_t kExfatBootCode = 120;
constexpr uint32_t kExfatBootCodeLen = 390;

constexpr uint16_t kExfatRevision1_00 = 0x0100;
constexpr uint8_t kExfatMaxClusterShift = 16; // 32 MiB clusters
constexpr uint32_t kExfatMaxClusterBytes = kSS << kExfatMaxClusterShift;
constexpr uint32_t kExfatMaxClusters = 0x7FFFFFFD;
constexpr uint8_t kBootCodeHalt = 0xF4; // fills the boot code

// ---- exFAT directory entries --------------------------------------------

// Entry types: bit 7 says the entry is in use.
constexpr uint32_t kExfatEntryType = 0;
constexpr uint8_t kExfatInUse = 0x80;
constexpr uint8_t kExfatEntryBitmap = 0x81;
constexpr uint8_t kExfatEntryUpcase = 0x82;
constexpr uint8_t kExfatEntryLabel = 0x83;
constexpr uint8_t kExfatEntryFile = 0x85;
constexpr uint8_t kExfatEntryStream = 0xC0;
constexpr uint8_t kExfatEntryName = 0xC1;

// Allocation of the bitmap, up-case and stream extension entries.
constexpr uint32_t kExfatFirstCluster = 20;
constexpr uint32_t kExfatDataLength = 24;

// Allocation bitmap entry.
constexpr uint32_t kExfatBitmapFlags = 1;
constexpr uint8_t kExfatBitmapSecond = 0x01; // the second FAT's bitmap

// Up-case table entry.
constexpr uint32_t kExfatUpcaseChecksum = 4;

// Volume label entry.
constexpr uint32_t kExfatLabelLength = 1;
constexpr uint32_t kExfatLabelText = 2;

// File entry.
constexpr uint32_t kExfatSecondaryCount = 1;
constexpr uint32_t kExfatSetChecksum = 2;
constexpr uint32_t kExfatFileAttr = 4;
constexpr uint32_t kExfatCreateTime = 8;
constexpr uint32_t kExfatModifyTime = 12;
constexpr uint32_t kExfatAccessTime = 16;
constexpr uint32_t kExfatModify10ms = 21;
constexpr uint32_t kExfatMinSecondary = 2;  // a stream extension and one name entry
constexpr uint32_t kExfatMaxSecondary = 18; // room for 255 units of name

// Stream extension entry.
constexpr uint32_t kExfatStreamFlags = 1;
constexpr uint32_t kExfatNameLength = 3;
constexpr uint32_t kExfatNameHash = 4;
constexpr uint32_t kExfatValidDataLength = 8;
constexpr uint8_t kExfatAllocPossible = 0x01;
constexpr uint8_t kExfatNoFatChain = 0x02;

// File name entry.
constexpr uint32_t kExfatNameText = 2;
constexpr uint32_t kExfatNameChars = 15;

// ---- Up-case table ------------------------------------------------------

// A unit of this value is followed by the length of a run of characters
// that map to themselves.
constexpr uint16_t kUpcaseRun = 0xFFFF;
// The table maps at most the 0x10000 units of the basic plane.
constexpr uint32_t kUpcaseChars = 0x10000;

} // namespace fatfs
