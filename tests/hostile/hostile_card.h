// Damages a card image in place, the way a failing card, a careless tool or
// a hostile user would: the structures are located from the on-disk format
// (partition table, boot sectors, FATs, directory entries), never through
// the device's file system library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class VolumeType { Exfat, Fat32, Fat16, Fat12 };

// A byte range of the image.
struct ByteRange {
    uint64_t offset;
    uint64_t length;
};

class HostileCard {
  public:
    // Maps the image for writing; ok() tells whether that worked.
    explicit HostileCard(const std::string& path);
    ~HostileCard();
    HostileCard(const HostileCard&) = delete;
    HostileCard& operator=(const HostileCard&) = delete;

    bool ok() const {
        return bytes_ != nullptr;
    }
    // The partition (0 = /bkp, 1 = /ext) as the fresh table gives it.
    ByteRange partition(int index) const;
    VolumeType volume_type(int index) const;

    // exFAT: the allocation bitmap all zero, or random bytes.
    void zero_bitmap(int index);
    void random_bitmap(int index, uint32_t seed);
    // exFAT: the bitmap's directory entry names the root directory's cluster.
    void bitmap_at_root(int index);
    // FAT12/16/32: the first FAT all zero (the second copy stays).
    void zero_first_fat(int index);
    // The file whose data begins with `head` gets a chain that returns to its
    // first cluster; false when no such file is found.
    bool loop_file(int index, const std::vector<uint8_t>& head);
    // The directory `name` (a short name, any folder) gets a chain that
    // returns to its first cluster; false when none is found.
    bool loop_folder(int index, const std::string& name);
    // The file whose data begins with `head` claims more bytes than its
    // volume holds.
    bool oversize_file(int index, const std::vector<uint8_t>& head);
    // FAT32: the FSInfo free count says 0.
    void fsinfo_free_zero(int index);
    // exFAT: a volume length whose end wraps past 2^64 sectors.
    void wrapping_volume_length(int index);
    // exFAT: the transaction-safe layout's two FATs.
    void two_exfat_fats(int index);
    // The partition entry's type byte.
    void set_partition_type(int index, uint8_t type);
    // The partition runs a long way past the card's end.
    void partition_past_end(int index);
    // The partition starts where partition 0 starts.
    void partition_at_first_start(int index);

  private:
    struct Geometry {
        VolumeType type;
        uint64_t fat;         // first FAT, bytes into the image
        uint64_t fat_bytes;   // one FAT's length
        uint32_t fats;        // copies
        uint64_t heap;        // cluster 2, bytes into the image
        uint64_t cluster;     // bytes per cluster
        uint32_t clusters;    // data clusters
        uint32_t root;        // root directory's first cluster (exFAT, FAT32)
        uint64_t root_offset; // FAT12/16: the fixed root directory
        uint64_t root_bytes;
    };
    Geometry geometry(int index) const;
    uint8_t* sector(int index) const;
    uint64_t cluster_offset(const Geometry& g, uint32_t cluster) const;
    uint32_t find_cluster(const Geometry& g, const std::vector<uint8_t>& head) const;
    void set_fat(const Geometry& g, uint32_t cluster, uint32_t value);
    struct FileAt {
        uint32_t first; // cluster
        uint8_t* entry; // exFAT: the stream extension; FAT: the short entry
    };
    // The file whose data begins with `head`; entry null when none is found.
    FileAt find_file(int index, const std::vector<uint8_t>& head) const;
    // exFAT: the stream extension entry of the file starting at `cluster`.
    uint8_t* exfat_stream(int index, uint32_t cluster) const;
    // FAT: the short directory entry of the file starting at `cluster`.
    uint8_t* fat_entry(int index, uint32_t cluster) const;
    // exFAT: clears the contiguous flag of the file of `stream` (its FAT
    // then counts) and refreshes the entry set's checksum.
    void exfat_use_fat(uint8_t* stream);
    void exfat_set_checksum(uint8_t* stream);
    void exfat_boot_checksum(int index);
    uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
    ByteRange parts_[2] = {};
};
