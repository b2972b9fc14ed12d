#include "hostile_card.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

namespace {

constexpr uint64_t kSector = 512;
constexpr uint32_t kMbrTable = 446;
constexpr uint32_t kMbrEntry = 16;
constexpr uint32_t kDirEntry = 32;
constexpr uint8_t kExfatBitmap = 0x81;
constexpr uint8_t kExfatFile = 0x85;
constexpr uint8_t kExfatStream = 0xC0;
constexpr uint8_t kExfatName = 0xC1;
constexpr uint8_t kExfatNoFatChain = 0x02;
constexpr uint8_t kFatLongName = 0x0F;
constexpr uint8_t kDirectory = 0x10;

uint32_t get16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}
void put32(uint8_t* p, uint32_t v) {
    for(int i = 0; i < 4; i++) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

} // namespace

HostileCard::HostileCard(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    if(fd < 0) {
        return;
    }
    struct stat st;
    if(fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kSector)) {
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if(map != MAP_FAILED) {
            bytes_ = static_cast<uint8_t*>(map);
            size_ = static_cast<uint64_t>(st.st_size);
        }
    }
    close(fd);
    for(int i = 0; ok() && i < 2; i++) {
        const uint8_t* entry = bytes_ + kMbrTable + i * kMbrEntry;
        parts_[i] = {get32(entry + 8) * kSector, get32(entry + 12) * kSector};
    }
}

HostileCard::~HostileCard() {
    if(bytes_ != nullptr) {
        msync(bytes_, size_, MS_SYNC);
        munmap(bytes_, size_);
    }
}

ByteRange HostileCard::partition(int index) const {
    return parts_[index];
}

uint8_t* HostileCard::sector(int index) const {
    return bytes_ + parts_[index].offset;
}

VolumeType HostileCard::volume_type(int index) const {
    return geometry(index).type;
}

// The boot sector's fields; for FAT the type follows from the cluster count
// alone, as the format defines it.
HostileCard::Geometry HostileCard::geometry(int index) const {
    const uint8_t* boot = sector(index);
    const uint64_t base = parts_[index].offset;
    Geometry g{};
    if(memcmp(boot + 3, "EXFAT   ", 8) == 0) {
        const uint64_t bytes_per_sector = 1ull << boot[108];
        g.type = VolumeType::Exfat;
        g.fat = base + get32(boot + 80) * bytes_per_sector;
        g.fat_bytes = get32(boot + 84) * bytes_per_sector;
        g.fats = boot[110];
        g.heap = base + get32(boot + 88) * bytes_per_sector;
        g.cluster = bytes_per_sector << boot[109];
        g.clusters = get32(boot + 92);
        g.root = get32(boot + 96);
        return g;
    }
    const uint64_t bytes_per_sector = get16(boot + 11);
    const uint32_t reserved = get16(boot + 14);
    const uint32_t root_entries = get16(boot + 17);
    const uint32_t fat_sectors = get16(boot + 22) != 0 ? get16(boot + 22) : get32(boot + 36);
    const uint32_t total = get16(boot + 19) != 0 ? get16(boot + 19) : get32(boot + 32);
    const uint32_t root_sectors =
        static_cast<uint32_t>((root_entries * kDirEntry + bytes_per_sector - 1) / bytes_per_sector);
    g.fats = boot[16];
    g.fat = base + reserved * bytes_per_sector;
    g.fat_bytes = fat_sectors * bytes_per_sector;
    g.root_offset = g.fat + g.fats * g.fat_bytes;
    g.root_bytes = root_sectors * bytes_per_sector;
    g.heap = g.root_offset + g.root_bytes;
    g.cluster = bytes_per_sector * boot[13];
    g.clusters = (total - reserved - g.fats * fat_sectors - root_sectors) / boot[13];
    g.type = g.clusters < 4085 ? VolumeType::Fat12 : g.clusters < 65525 ? VolumeType::Fat16 : VolumeType::Fat32;
    g.root = g.type == VolumeType::Fat32 ? get32(boot + 44) : 0;
    return g;
}

uint64_t HostileCard::cluster_offset(const Geometry& g, uint32_t cluster) const {
    return g.heap + (cluster - 2) * g.cluster;
}

uint32_t HostileCard::find_cluster(const Geometry& g, const std::vector<uint8_t>& head) const {
    for(uint32_t c = 2; c < g.clusters + 2; c++) {
        uint64_t at = cluster_offset(g, c);
        if(at + head.size() <= size_ && memcmp(bytes_ + at, head.data(), head.size()) == 0) {
            return c;
        }
    }
    return 0;
}

void HostileCard::set_fat(const Geometry& g, uint32_t cluster, uint32_t value) {
    const uint32_t copies = g.type == VolumeType::Exfat ? 1 : g.fats;
    for(uint32_t copy = 0; copy < copies; copy++) {
        uint8_t* fat = bytes_ + g.fat + copy * g.fat_bytes;
        switch(g.type) {
        case VolumeType::Exfat:
        case VolumeType::Fat32:
            put32(fat + cluster * 4, value);
            break;
        case VolumeType::Fat16:
            fat[cluster * 2] = static_cast<uint8_t>(value);
            fat[cluster * 2 + 1] = static_cast<uint8_t>(value >> 8);
            break;
        case VolumeType::Fat12: {
            uint8_t* p = fat + cluster + cluster / 2;
            if(cluster & 1) {
                p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value << 4));
                p[1] = static_cast<uint8_t>(value >> 4);
            } else {
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
            }
            break;
        }
        }
    }
}

uint8_t* HostileCard::exfat_stream(int index, uint32_t cluster) const {
    const ByteRange part = parts_[index];
    for(uint64_t at = part.offset + kDirEntry; at < part.offset + part.length; at += kDirEntry) {
        uint8_t* entry = bytes_ + at;
        if(entry[0] == kExfatStream && get32(entry + 20) == cluster && *(entry - kDirEntry) == kExfatFile) {
            return entry;
        }
    }
    return nullptr;
}

uint8_t* HostileCard::fat_entry(int index, uint32_t cluster) const {
    const ByteRange part = parts_[index];
    for(uint64_t at = part.offset; at < part.offset + part.length; at += kDirEntry) {
        uint8_t* entry = bytes_ + at;
        if(entry[0] != 0 && entry[0] != 0xE5 && entry[0] != '.' && entry[11] != kFatLongName &&
           (get16(entry + 20) << 16 | get16(entry + 26)) == cluster) {
            return entry;
        }
    }
    return nullptr;
}

// The entry set's checksum covers every byte of the set but the checksum
// field of its first entry.
void HostileCard::exfat_set_checksum(uint8_t* stream) {
    uint8_t* file = stream - kDirEntry;
    const size_t length = (file[1] + 1u) * kDirEntry;
    uint16_t sum = 0;
    for(size_t i = 0; i < length; i++) {
        if(i != 2 && i != 3) {
            sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + file[i]);
        }
    }
    file[2] = static_cast<uint8_t>(sum);
    file[3] = static_cast<uint8_t>(sum >> 8);
}

void HostileCard::exfat_use_fat(uint8_t* stream) {
    stream[1] = static_cast<uint8_t>(stream[1] & ~kExfatNoFatChain);
    exfat_set_checksum(stream);
}

// Sector 11 repeats the checksum of sectors 0-10 without the volume flags
// and the percent-in-use byte.
void HostileCard::exfat_boot_checksum(int index) {
    uint8_t* boot = sector(index);
    uint32_t sum = 0;
    for(uint64_t i = 0; i < 11 * kSector; i++) {
        if(i != 106 && i != 107 && i != 112) {
            sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + boot[i];
        }
    }
    for(uint64_t i = 0; i < kSector; i += 4) {
        put32(boot + 11 * kSector + i, sum);
    }
}

namespace {

// The root directory's allocation bitmap entry.
uint8_t* bitmap_entry(uint8_t* root, uint64_t cluster_bytes) {
    for(uint64_t at = 0; at < cluster_bytes; at += kDirEntry) {
        if(root[at] == kExfatBitmap) {
            return root + at;
        }
    }
    return nullptr;
}

} // namespace

void HostileCard::zero_bitmap(int index) {
    Geometry g = geometry(index);
    const uint8_t* entry = bitmap_entry(bytes_ + cluster_offset(g, g.root), g.cluster);
    memset(bytes_ + cluster_offset(g, get32(entry + 20)), 0, get32(entry + 24));
}

void HostileCard::random_bitmap(int index, uint32_t seed) {
    Geometry g = geometry(index);
    const uint8_t* entry = bitmap_entry(bytes_ + cluster_offset(g, g.root), g.cluster);
    std::mt19937 random(seed);
    uint8_t* bitmap = bytes_ + cluster_offset(g, get32(entry + 20));
    for(uint32_t i = 0; i < get32(entry + 24); i++) {
        bitmap[i] = static_cast<uint8_t>(random());
    }
}

void HostileCard::bitmap_at_root(int index) {
    Geometry g = geometry(index);
    put32(bitmap_entry(bytes_ + cluster_offset(g, g.root), g.cluster) + 20, g.root);
}

void HostileCard::zero_first_fat(int index) {
    Geometry g = geometry(index);
    memset(bytes_ + g.fat, 0, g.fat_bytes);
}

HostileCard::FileAt HostileCard::find_file(int index, const std::vector<uint8_t>& head) const {
    Geometry g = geometry(index);
    uint32_t first = find_cluster(g, head);
    if(first == 0) {
        return {0, nullptr};
    }
    return {first, g.type == VolumeType::Exfat ? exfat_stream(index, first) : fat_entry(index, first)};
}

bool HostileCard::loop_file(int index, const std::vector<uint8_t>& head) {
    FileAt file = find_file(index, head);
    if(file.entry == nullptr) {
        return false;
    }
    Geometry g = geometry(index);
    if(g.type == VolumeType::Exfat) {
        exfat_use_fat(file.entry);
    }
    set_fat(g, file.first, file.first);
    return true;
}

bool HostileCard::loop_folder(int index, const std::string& name) {
    Geometry g = geometry(index);
    const ByteRange part = parts_[index];
    std::string short_name(11, ' ');
    for(size_t i = 0; i < name.size() && i < 8; i++) {
        short_name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
    }
    for(uint64_t at = part.offset; at + 3 * kDirEntry <= part.offset + part.length; at += kDirEntry) {
        uint8_t* entry = bytes_ + at;
        uint32_t first = 0;
        if(g.type == VolumeType::Exfat) {
            // File entry (directory attribute), stream extension, first name entry.
            const uint8_t* stream = entry + kDirEntry;
            const uint8_t* label = entry + 2 * kDirEntry;
            bool named = entry[0] == kExfatFile && (entry[4] & kDirectory) && stream[0] == kExfatStream &&
                         label[0] == kExfatName && stream[3] == name.size();
            for(size_t i = 0; named && i < name.size(); i++) {
                named = get16(label + 2 + 2 * i) == static_cast<uint8_t>(name[i]);
            }
            if(named) {
                first = get32(stream + 20);
                exfat_use_fat(entry + kDirEntry);
            }
        } else if(memcmp(entry, short_name.data(), 11) == 0 && entry[11] != kFatLongName && (entry[11] & kDirectory)) {
            first = get16(entry + 20) << 16 | get16(entry + 26);
        }
        if(first >= 2) {
            set_fat(g, first, first);
            return true;
        }
    }
    return false;
}

bool HostileCard::oversize_file(int index, const std::vector<uint8_t>& head) {
    FileAt file = find_file(index, head);
    if(file.entry == nullptr) {
        return false;
    }
    if(volume_type(index) == VolumeType::Exfat) {
        const uint64_t claimed = parts_[index].length * 16;
        put64(file.entry + 8, claimed);
        put64(file.entry + 24, claimed);
        exfat_set_checksum(file.entry);
    } else {
        put32(file.entry + 28, 0xFFFFFF00u);
    }
    return true;
}

void HostileCard::fsinfo_free_zero(int index) {
    put32(sector(index) + get16(sector(index) + 48) * kSector + 488, 0);
}

void HostileCard::wrapping_volume_length(int index) {
    put64(sector(index) + 72, ~0ull - parts_[index].offset / kSector + 2);
    exfat_boot_checksum(index);
}

void HostileCard::two_exfat_fats(int index) {
    sector(index)[110] = 2;
    exfat_boot_checksum(index);
}

void HostileCard::set_partition_type(int index, uint8_t type) {
    bytes_[kMbrTable + index * kMbrEntry + 4] = type;
}

void HostileCard::partition_past_end(int index) {
    uint8_t* entry = bytes_ + kMbrTable + index * kMbrEntry;
    put32(entry + 12, static_cast<uint32_t>(size_ / kSector) * 2);
}

void HostileCard::partition_at_first_start(int index) {
    uint8_t* entry = bytes_ + kMbrTable + index * kMbrEntry;
    put32(entry + 8, get32(bytes_ + kMbrTable + 8));
}
