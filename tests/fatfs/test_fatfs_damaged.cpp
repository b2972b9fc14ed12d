// Damaged cards: fresh volumes with one fault each. A volume whose own
// structures fail is refused or mounted read-only (with its note) and never
// written; a damaged file is an error at open; the image stays
// byte-identical through every refused write and every read-only card_tool
// command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "fatfs_test_support.h"
#include <fatfs/fatfs.h>
#include <host_file.h>

using namespace fatfs_test;
namespace fs = std::filesystem;

namespace {

// Equal to 2048 + 16384, the end of partition 1. There is no gap, so enlarging partition 1 by a
// few sectors already makes the two overlap.
constexpr uint64_t kPart2Start = 18432; // the test volume: partition 2
constexpr uint64_t kMbrTable = 446;

enum class Kind { kExfat, kFat32, kFat16, kFat12 };

// A volume to create: its type and the size of partition 2, which reaches to the end of the image.
struct Fresh {
    Kind kind;
    uint64_t mib;
};

// Where the fresh volume keeps things, read through the library before the
// damage.
struct Layout {
    // Sector numbers count from the start of the card, not of the partition. On exFAT and FAT32
    // dirbase is a cluster number instead.
    uint32_t fatbase, bitbase, dirbase, database, csize, n_fatent;
    uint8_t fs_type;
    // First and last cluster of /pkg/a.bin, and the first clusters of /pkg and /pkg/sub.
    uint32_t file_first, file_last, pkg, sub;
};

// The image file and its layout. Its methods change raw bytes behind the library's back and open
// the file anew for each access, so they belong where no ImageDisk is attached.
struct Image {
    std::string path;
    Layout at{};

    void put(uint64_t offset, const void* p, size_t n) const {
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd, p, n, off_t(offset)), ssize_t(n));
        close(fd);
    }
    std::vector<uint8_t> get(uint64_t offset, size_t n) const {
        std::vector<uint8_t> b(n);
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, b.data(), n, off_t(offset)), ssize_t(n));
        close(fd);
        return b;
    }
    // On-disk integers are little-endian whatever the host uses, so the bytes are laid out one by
    // one.
    void put32(uint64_t offset, uint32_t v) const {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(offset, b, 4);
    }
    uint64_t boot() const {
        return kPart2Start * 512;
    }
    // Data clusters are numbered from 2, so cluster 2 lies at database itself.
    uint64_t cluster(uint32_t c) const {
        return (at.database + uint64_t(c - 2) * at.csize) * 512;
    }
    // Entry clst of the first FAT.
    void set_fat(uint32_t clst, uint32_t v) const {
        uint64_t fat = uint64_t(at.fatbase) * 512;
        if(at.fs_type == FS_FAT12) {
            // A FAT12 entry takes one and a half bytes. Cluster 5 starts at byte 7 and uses the
            // upper 12 bits of the word there, cluster 4 at byte 6 and uses the lower 12. The
            // other four bits belong to the neighbour and are kept.
            uint64_t o = fat + clst + clst / 2;
            std::vector<uint8_t> b = get(o, 2);
            uint16_t w = uint16_t(b[0] | b[1] << 8);
            w = (clst & 1) ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0xFFF));
            uint8_t nb[2] = {uint8_t(w), uint8_t(w >> 8)};
            put(o, nb, 2);
        } else if(at.fs_type == FS_FAT16) {
            uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
            put(fat + clst * 2, b, 2);
        } else {
            put32(fat + clst * 4, v);
        }
    }
    // The byte offset of the first 32-byte entry in cluster c whose bytes
    // at off match what (a FAT short name, an exFAT entry type).
    uint64_t find_entry(uint32_t c, uint32_t off, const std::string& what) const {
        // Looks only at the cluster given and does not follow a chain, which suits the first
        // entries of a new folder.
        std::vector<uint8_t> b = get(cluster(c), at.csize * 512);
        for(size_t e = 0; e + 32 <= b.size(); e += 32) {
            if(memcmp(b.data() + e + off, what.data(), what.size()) == 0)
                return cluster(c) + e;
        }
        ADD_FAILURE() << "entry not found";
        return 0;
    }
    // Changes only the type, start and sector count; the boot flag and the CHS fields of the entry
    // stay as they are.
    void set_mbr_entry(int index, uint8_t type, uint32_t start, uint32_t count) const {
        uint64_t e = kMbrTable + uint64_t(index) * 16;
        put(e + 4, &type, 1);
        put32(e + 8, start);
        put32(e + 12, count);
    }
    std::vector<uint8_t> mbr_entry(int index) const {
        return get(kMbrTable + uint64_t(index) * 16, 16);
    }
};

// The top byte is widened to unsigned before the shift, since shifting it as an int could reach
// the sign bit.
uint32_t ld32(const std::vector<uint8_t>& b, size_t o) {
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
}

// Makes the fresh card: the volume and a package folder with a file whose
// chain is not contiguous (another file grew in turns with it).
Image make_fresh(const std::string& dir, const Fresh& f) {
    Image img{dir + "/card.img"};
    make_image(img.path, kPart2Start * 512 + (f.mib << 20), {"2048,16384,c", std::to_string(kPart2Start) + ",,c"});
    // FAT12 volumes come from mkfs.fat, which works on a partition copied out of the image and put
    // back before the image is attached.
    if(f.kind == Kind::kFat12) {
        std::string part = img.path + ".p";
        extract_partition(img.path, 1, part);
        EXPECT_EQ(run_tool("mkfs.fat -F 12 " + part).status, 0);
        put_back_partition(img.path, 1, part);
        fs::remove(part);
    }
    ImageDisk::attach(img.path);
    if(f.kind != Kind::kFat12) {
        // 48 MiB make 98304 sectors, so FAT32 gets its minimum of 65525 clusters only with
        // clusters of 512 bytes.
        uint8_t opt = f.kind == Kind::kExfat ? FM_EXFAT : f.kind == Kind::kFat32 ? FM_FAT32 : FM_FAT;
        EXPECT_EQ(format("1:", opt, f.kind == Kind::kFat32 ? 512 : 0), FR_OK);
    }
    FATFS vol;
    EXPECT_EQ(f_mount(&vol, "1:", 1), FR_OK);
    EXPECT_EQ(f_mkdir("1:/pkg"), FR_OK);
    EXPECT_EQ(f_mkdir("1:/pkg/sub"), FR_OK);
    // This folder is there for the case that points its entry back at /pkg.
    EXPECT_EQ(f_mkdir("1:/pkg/sub/loop"), FR_OK);
    FIL a, b;
    EXPECT_EQ(f_open(&a, "1:/pkg/a.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    EXPECT_EQ(f_open(&b, "1:/pkg/b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::string piece(vol.csize * 512, 'p');
    uint32_t bw;
    // Each piece fills one cluster, so the two files take clusters in turn and a.bin has to be
    // followed through the FAT. After the loop file_last is the cluster of its third piece.
    for(int i = 0; i < 3; i++) {
        EXPECT_EQ(f_write(&a, piece.data(), uint32_t(piece.size()), &bw), FR_OK);
        img.at.file_last = a.clust;
        EXPECT_EQ(f_write(&b, piece.data(), uint32_t(piece.size()), &bw), FR_OK);
    }
    img.at.file_first = a.obj.sclust;
    // On exFAT a contiguous file is marked as having no FAT chain. If a.bin were one, damage to
    // its FAT entries would have no effect.
    EXPECT_EQ(a.obj.nofat, 0);
    f_close(&a);
    f_close(&b);
    DIR d;
    EXPECT_EQ(f_opendir(&d, "1:/pkg"), FR_OK);
    img.at.pkg = d.obj.sclust;
    EXPECT_EQ(f_opendir(&d, "1:/pkg/sub"), FR_OK);
    img.at.sub = d.obj.sclust;
    img.at.fatbase = vol.fatbase;
    img.at.bitbase = vol.bitbase;
    img.at.dirbase = vol.dirbase;
    img.at.database = vol.database;
    img.at.csize = vol.csize;
    img.at.n_fatent = vol.n_fatent;
    img.at.fs_type = vol.fs_type;
    // Detached before the caller starts to change the image directly.
    ImageDisk::detach();
    return img;
}

// exFAT entry set check sum, over the set with its own field skipped.
void exfat_fix_set_sum(const Image& img, uint64_t set) {
    std::vector<uint8_t> b = img.get(set, 32 * 20);
    // The second byte counts the entries after the first. For a.bin there are two, stream and
    // name, so the sum runs over 3 * 32 = 96 bytes.
    size_t n = (size_t(b[1]) + 1) * 32;
    uint16_t sum = 0;
    for(size_t i = 0; i < n; i++) {
        if(i == 2 || i == 3)
            continue;
        // Rotates the 16-bit sum right by one bit and adds the next byte.
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b[i]);
    }
    uint8_t s[2] = {uint8_t(sum), uint8_t(sum >> 8)};
    img.put(set + 2, s, 2);
}

// What a damaged card must lead to. The first four outcomes also require that the image stays
// unchanged; the last two write to it and leave the test early.
enum class Expect {
    kRefused,   // not mounted
    kReadOnly,  // mounted, every write refused
    kBadFile,   // mounted read-only; /pkg/a.bin fails at open
    kBadTree,   // mounted read-only; card_tool get of /pkg stops with an error
    kWritable,  // mounted; a write succeeds
    kLongChain, // mounted writable; /pkg/a.bin fails to read, can be replaced
};

// One kind of damage: the volume types it applies to, the change made to a fresh image, and the
// expected outcome.
struct Damage {
    const char* name;
    std::vector<Kind> kinds;
    std::function<void(const Image&)> apply;
    Expect expect;
};

void zero_first_fat(const Image& img) {
    // Size in bytes of the two reserved entries at the start of the FAT. A further 64 bytes are
    // cleared behind them, which covers the first clusters in use. The second FAT keeps its
    // values.
    uint32_t fat0 = img.at.fs_type == FS_FAT12 ? 3 : img.at.fs_type == FS_FAT16 ? 4 : 8;
    std::vector<uint8_t> zeros(512, 0);
    img.put(uint64_t(img.at.fatbase) * 512, zeros.data(), fat0 + 64);
}

// Type 0x81 marks the allocation bitmap's entry, which sits in the root directory.
uint64_t exfat_bitmap_entry(const Image& img) {
    return img.find_entry(img.at.dirbase, 0, "\x81");
}

const std::vector<Kind> kFat = {Kind::kFat32, Kind::kFat16, Kind::kFat12};
const std::vector<Kind> kAll = {Kind::kExfat, Kind::kFat32, Kind::kFat16, Kind::kFat12};

const Damage kDamages[] = {
    {"ZeroedBitmap",
     {Kind::kExfat},
     [](const Image& img) {
         // One bit per cluster, rounded up to bytes: there are n_fatent - 2 clusters, and adding 7
         // before the division gives n_fatent + 5.
         std::vector<uint8_t> zeros((img.at.n_fatent + 5) / 8, 0);
         img.put(uint64_t(img.at.bitbase) * 512, zeros.data(), zeros.size());
     },
     Expect::kReadOnly},
    {"RandomBitmap",
     {Kind::kExfat},
     [](const Image& img) {
         // The fixed seed gives the same noise on every run, so a failure can be repeated.
         std::mt19937 rng(7);
         std::vector<uint8_t> noise((img.at.n_fatent + 5) / 8);
         for(auto& b : noise)
             b = uint8_t(rng());
         img.put(uint64_t(img.at.bitbase) * 512, noise.data(), noise.size());
     },
     Expect::kReadOnly},
    {"BitmapEntryOverRoot",
     {Kind::kExfat},
     [](const Image& img) { img.put32(exfat_bitmap_entry(img) + 20, img.at.dirbase); },
     Expect::kRefused},
    {"TwoFats",
     {Kind::kExfat},
     [](const Image& img) {
         uint8_t two = 2;
         img.put(img.boot() + 110, &two, 1);
     },
     Expect::kRefused},
    {"WrappingVolumeLength",
     {Kind::kExfat},
     [](const Image& img) {
         // Together these make a 64-bit length just 256 short of wrapping. Adding the partition's
         // start of 18432 overflows to 18176, which a careless bounds check would accept.
         img.put32(img.boot() + 72, 0xFFFFFF00u);
         img.put32(img.boot() + 76, 0xFFFFFFFFu);
     },
     Expect::kRefused},
    {"ZeroedFirstFat", kFat, zero_first_fat, Expect::kReadOnly},
    {"LoopingRootChain",
     {Kind::kFat32},
     [](const Image& img) { img.set_fat(img.at.dirbase, img.at.dirbase); },
     Expect::kReadOnly},
    {"LoopingFileChain",
     kAll,
     [](const Image& img) { img.set_fat(img.at.file_last, img.at.file_first); },
     Expect::kBadFile},
    {"FileSizeBeyondVolume",
     kFat,
     [](const Image& img) { img.put32(img.find_entry(img.at.pkg, 0, "A       BIN") + 28, 0xFFFFFF00u); },
     Expect::kBadFile},
    {"ExfatFileSizeBeyondVolume",
     {Kind::kExfat},
     [](const Image& img) {
         // The name entry of a.bin follows its file and stream entries.
         uint64_t set = img.find_entry(img.at.pkg, 2, std::string("a\0.\0b\0i\0n\0", 10)) - 64;
         // The lengths are 64-bit fields of the stream entry, which follows the file entry.
         // Setting 1 << 8 in the upper half makes 2^40 bytes, far more than the volume has.
         img.put32(set + 32 + 8 + 4, 1u << 8);  // valid data length, high word
         img.put32(set + 32 + 24 + 4, 1u << 8); // data length, high word
         // With the sum corrected the set is valid in itself, so the length is what has to be
         // noticed.
         exfat_fix_set_sum(img, set);
     },
     Expect::kBadFile},
    {"ChainLongerThanItsSize", // as a write cut off before its entry was updated leaves it
     kFat,
     [](const Image& img) { img.put32(img.find_entry(img.at.pkg, 0, "A       BIN") + 28, 1); },
     Expect::kLongChain},
    {"FolderContainsItself",
     kFat,
     [](const Image& img) {
         uint64_t e = img.find_entry(img.at.sub, 0, "LOOP       ");
         // A FAT entry splits the first cluster into a low half at byte 26 and a high half at byte
         // 20, so both are changed to lead to /pkg.
         uint8_t lo[2] = {uint8_t(img.at.pkg), uint8_t(img.at.pkg >> 8)};
         uint8_t hi[2] = {uint8_t(img.at.pkg >> 16), uint8_t(img.at.pkg >> 24)};
         img.put(e + 26, lo, 2);
         img.put(e + 20, hi, 2);
     },
     Expect::kBadTree},
    {"FsInfoFreeCountZero",
     {Kind::kFat32},
     [](const Image& img) { img.put32(img.boot() + 512 + 488, 0); },
     Expect::kWritable},
    {"ExtendedPartitionEntry",
     kAll,
     [](const Image& img) {
         std::vector<uint8_t> e = img.mbr_entry(1);
         img.set_mbr_entry(1, 0x05, ld32(e, 8), ld32(e, 12));
     },
     Expect::kRefused},
    {"PartitionPastTheCard",
     kAll,
     [](const Image& img) {
         std::vector<uint8_t> e = img.mbr_entry(1);
         // The partition already ends with the card, so any growth takes it past the end.
         img.set_mbr_entry(1, e[4], ld32(e, 8), ld32(e, 12) + 2048);
     },
     Expect::kRefused},
    {"OverlappingPartitions",
     kAll,
     [](const Image& img) {
         std::vector<uint8_t> e = img.mbr_entry(0);
         // Partition 2 starts right where partition 1 ends, so eight more sectors make them
         // overlap.
         img.set_mbr_entry(0, e[4], ld32(e, 8), ld32(e, 12) + 8);
     },
     Expect::kRefused},
    {"PartitionsAtTheSameStart",
     kAll,
     [](const Image& img) {
         std::vector<uint8_t> e = img.mbr_entry(0);
         img.set_mbr_entry(0, e[4], kPart2Start, ld32(e, 12));
     },
     Expect::kRefused},
    {"HybridGpt", kAll, [](const Image& img) { img.set_mbr_entry(2, 0xEE, 1, 2047); }, Expect::kRefused},
};

const char* kind_name(Kind k) {
    switch(k) {
    case Kind::kExfat:
        return "exFAT";
    case Kind::kFat32:
        return "FAT32";
    case Kind::kFat16:
        return "FAT16";
    default:
        return "FAT12";
    }
}

const Fresh kFresh[] = {{Kind::kExfat, 64}, {Kind::kFat32, 48}, {Kind::kFat16, 40}, {Kind::kFat12, 8}};

// Points into kDamages, which lives as long as the program, so the cases can be copied freely.
struct Case {
    const Damage* damage;
    Fresh fresh;
};

// Pairs each damage with the volume types it lists: ZeroedBitmap gives one case, HybridGpt four.
std::vector<Case> all_cases() {
    std::vector<Case> out;
    for(const Damage& d : kDamages) {
        for(const Fresh& f : kFresh) {
            if(std::find(d.kinds.begin(), d.kinds.end(), f.kind) != d.kinds.end())
                out.push_back({&d, f});
        }
    }
    return out;
}

class DamagedCard : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Classes, DamagedCard, testing::ValuesIn(all_cases()), [](const auto& i) {
    return std::string(i.param.damage->name) + "_" + kind_name(i.param.fresh.kind);
});

// Every write the library offers, on a volume that must not be written.
void expect_no_write_succeeds() {
    FIL f;
    EXPECT_NE(f_open(&f, "1:/new.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    EXPECT_NE(f_open(&f, "1:/pkg/a.bin", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_NE(f_mkdir("1:/newdir"), FR_OK);
    EXPECT_NE(f_unlink("1:/pkg/b.bin"), FR_OK);
    EXPECT_NE(f_setlabel("1:DAMAGED"), FR_OK);
}

// Builds a fresh image, damages it, mounts it and checks the expected outcome. Unless that outcome
// allows writing, the image is then compared byte for byte, before and after card_tool has worked
// on it.
TEST_P(DamagedCard, IsRefusedOrReadOnlyAndNeverWritten) {
    const Case& c = GetParam();
    if(c.fresh.kind == Kind::kFat12 && !have_tool("mkfs.fat"))
        GTEST_SKIP() << "mkfs.fat not installed (make deps)";
    std::string dir = temp_dir();
    Image img = make_fresh(dir, c.fresh);
    const char* fsck = c.fresh.kind == Kind::kExfat ? "fsck.exfat -n " : "fsck.fat -n ";
    // If the checker is installed, it confirms that the volume has no errors before the damage, so
    // that the outcome comes from the damage alone. With -n it repairs nothing, and it sees only a
    // copy of the partition.
    if(have_tool(c.fresh.kind == Kind::kExfat ? "fsck.exfat" : "fsck.fat")) {
        std::string part = img.path + ".p";
        extract_partition(img.path, 1, part);
        ToolRun r = run_tool(fsck + part);
        EXPECT_EQ(r.status, 0) << "fresh image: " << r.output;
        fs::remove(part);
    }
    c.damage->apply(img);
    // Taken after the damage and before the mount, so a write by the mount itself would show up
    // too.
    std::string before = read_host_file(img.path);

    ImageDisk::attach(img.path);
    FATFS vol;
    FRESULT mounted = f_mount(&vol, "1:", 1);
    switch(c.damage->expect) {
    case Expect::kRefused:
        EXPECT_EQ(mounted, FR_NO_FILESYSTEM);
        // The note must be set even though the mount failed, as it carries the reason for the
        // refusal.
        EXPECT_NE(vol.check_note, nullptr);
        expect_no_write_succeeds();
        break;
    case Expect::kReadOnly: {
        ASSERT_EQ(mounted, FR_OK);
        ASSERT_NE(vol.check_note, nullptr);
        EXPECT_TRUE(vol.ro);
        DIR d;
        EXPECT_EQ(f_opendir(&d, "1:/pkg"), FR_OK); // still readable
        expect_no_write_succeeds();
        break;
    }
    case Expect::kBadFile: {
        ASSERT_EQ(mounted, FR_OK);
        EXPECT_TRUE(vol.ro) << "a broken file mounts its volume read-only";
        FIL f;
        EXPECT_EQ(f_open(&f, "1:/pkg/a.bin", FA_READ), FR_INT_ERR);
        // The damage is confined to one file; its neighbour in the same folder must still open.
        EXPECT_EQ(f_open(&f, "1:/pkg/b.bin", FA_READ), FR_OK);
        f_close(&f);
        expect_no_write_succeeds();
        break;
    }
    case Expect::kBadTree:
        ASSERT_EQ(mounted, FR_OK);
        EXPECT_TRUE(vol.ro) << "a folder that contains itself mounts read-only";
        expect_no_write_succeeds();
        break;
    case Expect::kLongChain: {
        ASSERT_EQ(mounted, FR_OK);
        EXPECT_EQ(vol.check_note, nullptr);
        FIL f;
        // The entry says 1 byte while the chain has three clusters, so reading is refused.
        // Creating the file anew replaces the entry and makes it usable again.
        EXPECT_EQ(f_open(&f, "1:/pkg/a.bin", FA_READ), FR_INT_ERR);
        ASSERT_EQ(f_open(&f, "1:/pkg/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        uint32_t bw = 0;
        EXPECT_EQ(f_write(&f, "new", 3, &bw), FR_OK);
        EXPECT_EQ(f_close(&f), FR_OK);
        ASSERT_EQ(f_open(&f, "1:/pkg/a.bin", FA_READ), FR_OK);
        f_close(&f);
        ImageDisk::detach();
        // Returns early because the file was rewritten, and the comparison below would rightly
        // find a changed image.
        return;
    }
    case Expect::kWritable: {
        ASSERT_EQ(mounted, FR_OK);
        EXPECT_EQ(vol.check_note, nullptr);
        uint32_t nfree = 0;
        FATFS* pf;
        ASSERT_EQ(f_getfree("1:", &nfree, &pf), FR_OK);
        // The stored free count is 0, so a positive result shows that the clusters were counted
        // instead.
        EXPECT_GT(nfree, 0u);
        FIL f;
        ASSERT_EQ(f_open(&f, "1:/new.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        uint32_t bw = 0;
        EXPECT_EQ(f_write(&f, "data", 4, &bw), FR_OK);
        EXPECT_EQ(bw, 4u);
        EXPECT_EQ(f_close(&f), FR_OK);
        ImageDisk::detach();
        return;
    }
    }
    ImageDisk::detach();
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would try to print whole images on
    // failure.
    EXPECT_TRUE(read_host_file(img.path) == before) << "the damaged image was written";

    // card_tool's read commands leave it as it is, and get stops.
    std::string tool = std::string(CARD_TOOL) + " ";
    // The exit status of ls and df is left open, as it depends on the damage. Only their effect on
    // the image counts.
    run_tool(tool + "ls " + img.path + " /ext/pkg");
    run_tool(tool + "df " + img.path);
    ToolRun got = run_tool(tool + "get " + img.path + " /ext/pkg " + dir + "/out 2>&1");
    // A volume of the kReadOnly class may still hand out /pkg in full, so its status is not
    // checked. The other three outcomes must make get fail with status 1.
    if(c.damage->expect == Expect::kBadTree || c.damage->expect == Expect::kBadFile || mounted != FR_OK) {
        EXPECT_EQ(got.status, 1) << got.output;
    }
    EXPECT_TRUE(read_host_file(img.path) == before) << "a read-only card_tool command wrote the image";
}

} // namespace
