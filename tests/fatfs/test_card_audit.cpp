// card_tool audit on cards made by card_tool: clean cards audit clean and
// agree with fsck; each kind of damage made on purpose gives its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "fatfs_test_support.h"

using namespace fatfs_test;

namespace {

// Damages a few bytes of a raw card image and checks that card_tool audit reports that one fault
// and nothing else. The CardAudit tests run once per entry of kLayouts, each on a card that SetUp
// makes afresh. Damaging tests call locate first, which reads geometry and a file's place through
// the library and lets go of the image; peek, poke and the helpers built on them then change the
// file directly. Sector numbers from locate count from the start of the card, so no partition
// offset is added.
struct Layout {
    const char* name;
    const char* mkfs; // reformats /ext, or nullptr for card_tool's exFAT
    const char* fsck;
};

// The /ext partition of a 300M card is 88064 sectors. FAT32 needs at least 65525 clusters, so it
// must have one sector per cluster (-s 1); two would give about 44000.
const Layout kLayouts[] = {
    {"exFAT", nullptr, "fsck.exfat -n "},
    {"FAT32", "mkfs.fat -F 32 -s 1", "fsck.vfat -n "},
    {"FAT16", "mkfs.fat -F 16", "fsck.vfat -n "},
};

ToolRun audit(const std::string& card) {
    return run_tool(std::string(CARD_TOOL) + " audit " + card);
}

// Where a file lies, read through the library (only to aim the damage).
struct Where {
    uint8_t fs_type;
    uint32_t fatbase, fsize, n_fats, database, bitbase, csize, n_fatent, dirbase;
    uint32_t sclust, entry_offset;
};

Where locate(const std::string& card, const char* path) {
    ImageDisk::attach(card);
    FATFS fs{};
    Where w{};
    EXPECT_EQ(f_mount(&fs, "1:", 1), FR_OK);
    FIL f;
    EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK) << path;
    w = {
        fs.fs_type,
        fs.fatbase,
        fs.fsize,
        fs.n_fats,
        fs.database,
        fs.bitbase,
        fs.csize,
        fs.n_fatent,
        fs.dirbase,
        f.obj.sclust,
        static_cast<uint32_t>(f.obj.c_ofs)};
    f_close(&f);
    // Unmounting makes the library drop its pointer to the local fs before that goes out of scope.
    f_mount(nullptr, "1:", 0);
    ImageDisk::detach();
    return w;
}

// Opening for both in and out keeps the existing content, where out alone would truncate the
// image.
void poke(const std::string& card, uint64_t offset, const std::string& bytes) {
    std::fstream f(card, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint8_t peek(const std::string& card, uint64_t offset) {
    std::ifstream f(card, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    return static_cast<uint8_t>(f.get());
}

// Low byte first, cut to the given width: le(0x0FFFFFFF, 2) is FF FF, so one end-of-chain value
// serves FAT16 and FAT32.
std::string le(uint32_t v, int bytes) {
    std::string s;
    for(int i = 0; i < bytes; i++)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

// Sets FAT entry c in every copy.
void set_fat(const std::string& card, const Where& w, uint32_t c, uint32_t v) {
    int width = w.fs_type == FS_FAT16 ? 2 : 4;
    // Changing every copy keeps them equal, or the audit would report differing copies as well.
    for(uint32_t i = 0; i < w.n_fats; i++)
        poke(card, (w.fatbase + uint64_t(i) * w.fsize) * 512 + uint64_t(c) * width, le(v, width));
}

// Clusters count from 2, so cluster 12 is bit 10: byte 1, mask 4. A second call with the same
// cluster restores the bit.
void flip_bitmap_bit(const std::string& card, const Where& w, uint32_t c) {
    uint64_t at = uint64_t(w.bitbase) * 512 + (c - 2) / 8;
    poke(card, at, std::string(1, static_cast<char>(peek(card, at) ^ (1 << ((c - 2) % 8)))));
}

class CardAudit : public testing::TestWithParam<Layout> {
  protected:
    void SetUp() override {
        dir_ = temp_dir();
        card_ = dir_ + "/card.img";
        ASSERT_EQ(run_tool(std::string(CARD_TOOL) + " format " + card_ + " --size 300M").status, 0);
        if(GetParam().mkfs) {
            if(!have_tool("mkfs.fat"))
                GTEST_SKIP() << "mkfs.fat missing";
            auto parts = partitions(card_);
            // --offset is in sectors but the size argument is in 1024-byte blocks, hence the
            // halving: 88064 sectors give 44032.
            ASSERT_EQ(
                run_tool(
                    std::string(GetParam().mkfs) + " --offset " + std::to_string(parts[1].start) + " " + card_ + " " +
                    std::to_string(parts[1].size / 2)
                )
                    .status,
                0
            );
        }
        write_local_tree(dir_ + "/tree", sample_tree());
        std::ofstream(dir_ + "/one") << "one cluster";
        ToolRun c = run_tool(std::string(CARD_TOOL) + " put " + card_ + " " + dir_ + "/tree " + dir_ + "/one /ext");
        ASSERT_EQ(c.status, 0) << c.output;
    }

    // The audit finds exactly one fault, of kind, count times.
    void expect_only_fault(const std::string& kind, int count = 1) {
        ToolRun c = audit(card_);
        EXPECT_EQ(c.status, 1) << c.output;
        EXPECT_NE(c.output.find("/bkp: exFAT, "), std::string::npos) << c.output;
        EXPECT_NE(c.output.find(": clean\n/ext: "), std::string::npos) << c.output;
        EXPECT_NE(c.output.find("/ext: " + kind + ": " + std::to_string(count) + " "), std::string::npos) << c.output;
        // A clean card prints two lines, so the third is the one fault; a side effect of another
        // kind would add a fourth.
        EXPECT_EQ(std::count(c.output.begin(), c.output.end(), '\n'), 3) << c.output;
    }
    std::string dir_, card_;
};

TEST_P(CardAudit, CleanCardAuditsCleanAndAgreesWithFsck) {
    ToolRun c = audit(card_);
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_NE(c.output.find(std::string("/ext: ") + GetParam().name + ", "), std::string::npos) << c.output;
    EXPECT_EQ(std::count(c.output.begin(), c.output.end(), '\n'), 2) << c.output;
    std::string fsck = std::string(GetParam().fsck).substr(0, std::string(GetParam().fsck).find(' '));
    if(have_tool(fsck)) {
        extract_partition(card_, 1, card_ + ".p");
        ToolRun f = run_tool(GetParam().fsck + card_ + ".p");
        EXPECT_EQ(f.status, 0) << f.output;
    }
}

TEST_P(CardAudit, AllocatedClusterWithNoOwnerIsLost) {
    Where w = locate(card_, "1:/one");
    uint32_t last = w.n_fatent - 1; // far beyond the few files
    if(w.fs_type == FS_EXFAT)
        flip_bitmap_bit(card_, w, last);
    else
        set_fat(card_, w, last, 0x0FFFFFFF);
    expect_only_fault("lost clusters");
}

TEST_P(CardAudit, FaultsOfOneFileSystem) {
    Where one = locate(card_, "1:/one");
    if(one.fs_type == FS_EXFAT) {
        // A bitmap bit cleared under a file.
        flip_bitmap_bit(card_, one, one.sclust);
        expect_only_fault("clusters in use but free in the bitmap");
        // Flipping again repairs the bitmap, so the next damage is the only fault.
        flip_bitmap_bit(card_, one, one.sclust);
        // A byte of the entry set changed (a time stamp): its checksum fails.
        uint64_t entry = (uint64_t(one.database) + uint64_t(one.dirbase - 2) * one.csize) * 512 + one.entry_offset;
        // 0x85 marks an exFAT file entry, the head of a set; this confirms the computed offset
        // before anything is changed there.
        ASSERT_EQ(peek(card_, entry), 0x85);
        poke(card_, entry + 8, std::string(1, static_cast<char>(peek(card_, entry + 8) ^ 1)));
        expect_only_fault("entry sets with a bad checksum");
        return;
    }
    // A file of two clusters keeps its length, but its second cluster
    // (freed) is replaced by the one of file "one".
    std::ofstream(dir_ + "/two") << std::string(one.csize * 512 + 1, 't');
    ASSERT_EQ(run_tool(std::string(CARD_TOOL) + " put " + card_ + " " + dir_ + "/two /ext").status, 0);
    Where two = locate(card_, "1:/two");
    int width = two.fs_type == FS_FAT16 ? 2 : 4;
    uint64_t entry = uint64_t(two.fatbase) * 512 + uint64_t(two.sclust) * width;
    uint32_t second = peek(card_, entry) | peek(card_, entry + 1) << 8;
    if(width == 4)
        second |= uint32_t(peek(card_, entry + 2)) << 16 | uint32_t(peek(card_, entry + 3)) << 24;
    // Without freeing the second cluster it would be reported as lost too. Afterwards the chain
    // runs two.sclust, one.sclust, end: still two clusters, so the length fits.
    set_fat(card_, two, second, 0);
    set_fat(card_, two, two.sclust, one.sclust);
    expect_only_fault("cross-linked clusters");
}

TEST_P(CardAudit, SecondFatCopyChangedDiffers) {
    Where w = locate(card_, "1:/one");
    if(w.fs_type == FS_EXFAT)
        GTEST_SKIP() << "exFAT keeps one FAT";
    // Aims into the second copy only. With n_fatent 1001 the offset is 2000: entry 1000, the last,
    // on FAT16 and entry 500 on FAT32.
    uint64_t at = (uint64_t(w.fatbase) + w.fsize) * 512 + 4ull * (w.n_fatent - 1) / 2;
    poke(card_, at, std::string(1, static_cast<char>(peek(card_, at) ^ 0x40)));
    expect_only_fault("FAT copies that differ");
}

// The layout name becomes part of the test name, so it must be unique and use only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, CardAudit, testing::ValuesIn(kLayouts), [](const testing::TestParamInfo<Layout>& i) {
    return i.param.name;
});

// Status 64 keeps wrong usage apart from status 1, which means that faults were found.
TEST(CardAuditCommandLine, BadCommandLineIs64AndHelpExplains) {
    EXPECT_EQ(run_tool(std::string(CARD_TOOL) + " audit").status, 64);
    EXPECT_EQ(run_tool(std::string(CARD_TOOL) + " audit a b").status, 64);
    ToolRun h = run_tool(std::string(CARD_TOOL) + " audit --help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.output.find("Exit status"), std::string::npos);
}

} // namespace
