// Mounts and walks a mutated card image. The input picks one of three
// template volumes (exFAT, FAT16, FAT32) that the library formatted and
// filled, then patches bytes of its metadata; the walk lists, reads and
// changes what it finds. Any crash, hang or out-of-bounds access is a bug,
// and so is a write to a volume that failed its mount checks.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <fatfs/fatfs.h>

namespace {

constexpr uint32_t kPartStart = 64;

struct Template {
    std::vector<uint8_t> image;
    // One past the last byte a patch may touch, counted from the start of the image.
    uint32_t meta_bytes; // span the patches land in
};

Template g_templates[3];
const Template* g_base;
// Reads look here first and fall back to the template image, so clearing the map restores the card
// without copying the image.
std::unordered_map<uint32_t, std::vector<uint8_t>> g_overlay; // written or patched sectors
uint64_t g_writes;

// Copies a sector from the base image on its first change and returns that same copy afterwards,
// so a one-byte patch keeps the other 511 bytes. The caller must keep s below sectors(), as it is
// not checked here.
uint8_t* sector_for_write(uint32_t s) {
    auto it = g_overlay.find(s);
    if(it != g_overlay.end())
        return it->second.data();
    auto& v = g_overlay[s];
    v.assign(g_base->image.begin() + size_t(s) * 512, g_base->image.begin() + size_t(s) * 512 + 512);
    return v.data();
}

uint32_t sectors() {
    return uint32_t(g_base->image.size() / 512);
}

DSTATUS m_init(uint8_t) {
    return 0;
}
DRESULT m_read(uint8_t, uint8_t* b, LBA_t s, uint32_t n) {
    // The sum is taken in 64 bits: in 32 bits, sector 0xFFFFFFFF plus 2 would wrap to 1 and pass.
    if(uint64_t(s) + n > sectors())
        return RES_ERROR;
    for(uint32_t i = 0; i < n; i++) {
        auto it = g_overlay.find(s + i);
        memcpy(b + i * 512, it != g_overlay.end() ? it->second.data() : &g_base->image[size_t(s + i) * 512], 512);
    }
    return RES_OK;
}
DRESULT m_write(uint8_t, const uint8_t* b, LBA_t s, uint32_t n) {
    if(uint64_t(s) + n > sectors())
        return RES_ERROR;
    for(uint32_t i = 0; i < n; i++)
        memcpy(sector_for_write(s + i), b + i * 512, 512);
    // Counts calls, not sectors; the test only asks whether it is zero.
    g_writes++;
    return RES_OK;
}
DRESULT m_ioctl(uint8_t, uint8_t cmd, void* b) {
    // The size follows the current base image: 4 MiB gives 8192 sectors.
    const FatfsDiskGeometry geometry = {sectors(), 512, 1};
    return fatfs_disk_ioctl_answer(&geometry, cmd, b);
}
const FatfsDiskDriver kDriver = {m_init, m_init, m_read, m_write, m_ioctl};

FATFS g_fs;

void write_file(const char* path, size_t n, uint8_t fill) {
    FIL f;
    if(f_open(&f, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK)
        return;
    std::vector<uint8_t> d(n, fill);
    uint32_t bw;
    f_write(&f, d.data(), uint32_t(n), &bw);
    f_close(&f);
}

// Formats and fills a zeroed image through the driver, so that every change lands in the overlay,
// then copies the overlay into the template's image.
void build_template(Template& t, uint8_t opt, uint32_t au, uint32_t mib) {
    static Template empty;
    g_base = &empty;
    empty.image.assign(size_t(mib) << 20, 0);
    g_overlay.clear();
    uint8_t* mbr = sector_for_write(0);
    mbr[446 + 4] = 0x0C;
    // The partition runs to the end of the image: at 4 MiB, 8192 - 64 = 8128 sectors.
    uint32_t start = kPartStart, count = ((mib << 20) / 512) - kPartStart;
    memcpy(mbr + 446 + 16 + 4, "\x0C", 1);
    memcpy(mbr + 446 + 16 + 8, &start, 4);
    memcpy(mbr + 446 + 16 + 12, &count, 4);
    mbr[446 + 8] = 1; // a one-sector partition 1
    mbr[446 + 12] = 1;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::vector<uint8_t> work(8192);
    f_mkfs("1:", opt, au, work.data(), uint32_t(work.size()));
    f_mount(&g_fs, "1:", 1);
    f_mkdir("1:/dir");
    f_mkdir("1:/dir/sub");
    write_file("1:/README.TXT", 100, 'r');
    write_file("1:/dir/A long file name with spaces.data", 5000, 'a');
    // Sizes run from 0 to 11700 bytes, giving an empty file as well as chains of many clusters.
    // Forty entries of at least 32 bytes also make the directory outgrow one 512-byte cluster.
    for(int i = 0; i < 40; i++)
        write_file(("1:/dir/sub/entry " + std::to_string(i)).c_str(), size_t(i) * 300, uint8_t(i));
    write_file("1:/dir/big.bin", 70000, 'b');
    f_setlabel("1:TEMPLATE");
    f_mount(nullptr, "1:", 0);
    // Flatten the overlay into the template image.
    t.image = empty.image;
    uint32_t last = 0;
    for(auto& [s, v] : g_overlay) {
        memcpy(&t.image[size_t(s) * 512], v.data(), 512);
    }
    // Metadata: everything up to the first data written plus some clusters.
    for(auto& [s, v] : g_overlay) {
        (void)v;
        // Only sectors below 4096 + 64 + 2048 = 6208 count, so the span stays under 3178496 bytes,
        // within reach of a 24-bit patch offset.
        if(s < 4096 + kPartStart + 2048 && s > last)
            last = s;
    }
    t.meta_bytes = (last + 1) * 512;
    g_overlay.clear();
}

// Patched directories can lead back to themselves, so the depth and the 100 entries read from each
// directory bound the walk. Subdirectories are collected first and entered after the close, so
// only one directory is open at a time.
void walk(const std::string& path, int depth) {
    DIR d;
    if(depth > 6 || f_opendir(&d, path.c_str()) != FR_OK)
        return;
    std::vector<std::string> dirs;
    FILINFO fi;
    for(int n = 0; n < 100 && f_readdir(&d, &fi) == FR_OK && fi.fname[0]; n++) {
        std::string child = path + "/" + fi.fname;
        FILINFO st;
        f_stat(child.c_str(), &st);
        if(fi.fattrib & AM_DIR) {
            dirs.push_back(child);
            continue;
        }
        FIL f;
        if(f_open(&f, child.c_str(), FA_READ | FA_WRITE) == FR_OK) {
            static uint8_t buf[16384];
            uint32_t br;
            f_read(&f, buf, sizeof(buf), &br);
            f_lseek(&f, f_size(&f) / 2);
            f_read(&f, buf, 3000, &br);
            // FatFs extends a writable file on a seek past its end, so a 100-byte file grows to
            // 1000 bytes here, while a longer one is cut there. The write then brings either to
            // 3000.
            f_lseek(&f, 1000);
            f_truncate(&f);
            f_write(&f, buf, 2000, &br);
            f_close(&f);
        }
    }
    // A null result pointer makes FatFs rewind the directory.
    f_readdir(&d, nullptr);
    f_closedir(&d);
    for(const auto& c : dirs)
        walk(c, depth + 1);
    // On an unpatched volume this is "1:/dir/sub", which still holds files, so FatFs refuses to
    // remove it; patches can change that outcome.
    if(depth == 1 && !dirs.empty())
        f_unlink(dirs[0].c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char prefix[4];
    fatfs_link_driver(&kDriver, prefix, 0);
    fatfs_link_driver(&kDriver, prefix, 0);
    build_template(g_templates[0], FM_EXFAT, 512, 4);
    build_template(g_templates[1], FM_FAT, 512, 4);
    // FAT32 needs more than 65524 clusters; at 512 bytes each, 4 MiB is far too small, while 36
    // MiB has 73728 sectors.
    build_template(g_templates[2], FM_FAT32, 512, 36);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 1)
        return 0;
    g_base = &g_templates[data[0] % 3];
    g_overlay.clear();
    // Patches: 3 bytes of offset into the metadata, 1 byte XORed there.
    for(size_t i = 1; i + 4 <= size; i += 4) {
        // Little-endian offset, wrapped into the metadata: bytes 03 80 00 give 32771, which is
        // byte 3 of sector 64, the partition's first sector. One to three bytes left at the end of
        // the input are ignored.
        uint32_t off = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % g_base->meta_bytes;
        sector_for_write(off / 512)[off % 512] ^= data[i + 3];
    }
    FRESULT mounted = f_mount(&g_fs, "1:", 1);
    bool read_only = g_fs.ro;
    // Reset after the mount, so that only writes made by the calls below count, not those of the
    // mount or of earlier runs.
    g_writes = 0;
    // Results are ignored from here on, since a damaged volume may rightly fail any of these
    // calls.
    if(mounted == FR_OK) {
        uint32_t nfree;
        FATFS* fs;
        f_getfree("1:", &nfree, &fs);
        char label[34];
        uint32_t vsn;
        f_getlabel("1:", label, &vsn);
        walk("1:", 0);
        f_mkdir("1:/new dir");
        write_file("1:/new dir/new file with a long name.txt", 9000, 'n');
        f_setlabel("1:Fuzz");
        f_unlink("1:/README.TXT");
    }
    f_mount(nullptr, "1:", 0);
    if(read_only && g_writes)
        __builtin_trap(); // a volume that failed its checks was written
    return 0;
}
