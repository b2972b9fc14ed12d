// The library against the real tools: volumes the tools wrote read back
// exactly, and volumes the library wrote pass the tools' checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fatfs_test_support.h"
#include <fatfs/card_layout.h>
#include <fatfs/fatfs.h>

using namespace fatfs_test;
namespace fs = std::filesystem;

namespace {

// The loop expands in the test body itself because GTEST_SKIP returns from the function it stands
// in. Used in a helper, it would leave only the helper and the test would run on without the tool.
#define REQUIRE_TOOLS(...)                                                                                             \
    for(const char* tool : {__VA_ARGS__}) {                                                                            \
        if(!have_tool(tool))                                                                                           \
            GTEST_SKIP() << tool << " not installed (make deps)";                                                      \
    }

// Prefix for a shell command, so it ends in a space. The UTF-8 locale lets the sample's names with
// é and € pass through mtools unchanged.
const char* kMtools = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 ";

// The test volume is partition 2 of a small card image.
constexpr uint64_t kPart2Start = 18432;

std::string make_card(const std::string& dir, uint64_t part2_mib) {
    std::string image = dir + "/card.img";
    // Partition 1 starts at sector 2048 and takes 16384 sectors, so it ends at 18432, where
    // partition 2 starts. Partition 2 gives no size and fills the rest: for 40 MiB the file is 9
    // MiB (18432 * 512 bytes) plus 40 MiB.
    make_image(image, (kPart2Start * 512) + (part2_mib << 20), {"2048,16384,c", std::to_string(kPart2Start) + ",,c"});
    return image;
}

// Runs a checker on a copy of partition index of image.
ToolRun check_partition(const std::string& image, int index, const std::string& checker) {
    // index counts from 0, so 1 is the partition the library mounts as "1:". The checker gets a
    // copy of its own, which is gone again before the result is returned.
    std::string copy = image + ".part" + std::to_string(index);
    extract_partition(image, index, copy);
    ToolRun c = run_tool(checker + " " + copy);
    fs::remove(copy);
    return c;
}

// Takes the free cluster count from the last line of the form "12 files, 345/1000 clusters": the
// text after the comma is read as used/total, and 1000 - 345 gives 655.
uint32_t fsck_fat_free(const std::string& output) {
    size_t slash = output.rfind(" clusters");
    size_t comma = output.rfind(", ", slash);
    unsigned used = 0, total = 0;
    // No summary line gives a value that no real free count equals, so the caller's comparison
    // fails and prints the tool's output.
    if(slash == std::string::npos || comma == std::string::npos)
        return 0xFFFFFFFF;
    sscanf(output.c_str() + comma + 2, "%u/%u", &used, &total);
    return total - used;
}

std::string first_line(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// Changes a written tree through the library the same way as the expected
// tree: overwrite, truncate, grow by seek, remove, relabel.
void modify(Tree& t) {
    // The library sees the path with its drive prefix, the tree the same path without it. The tree
    // entry changes only after the close has succeeded; a failed ASSERT leaves just this lambda.
    auto rewrite = [](const char* path, const std::string& data, Tree& t, const std::string& key) {
        FIL f;
        ASSERT_EQ(f_open(&f, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << path;
        uint32_t bw;
        ASSERT_EQ(f_write(&f, data.data(), uint32_t(data.size()), &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        t[key] = data;
    };
    rewrite("1:/README.TXT", std::string(3000, 'R'), t, "README.TXT");
    // Creating over the old file and writing zero bytes leaves an entry of size 0.
    rewrite("1:/sub/caf\xC3\xA9 \xE2\x82\xAC.txt", "", t, "sub/caf\xC3\xA9 \xE2\x82\xAC.txt");

    FIL f;
    uint32_t bw;
    // The cut is placed off every boundary: 100001 is 195 whole sectors (99840 bytes) plus 161
    // bytes, so the last sector stays partly used.
    ASSERT_EQ(f_open(&f, "1:/sub/large.bin", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 100001), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    t["sub/large.bin"].resize(100001);

    ASSERT_EQ(f_open(&f, "1:/UPPER.BIN", FA_WRITE | FA_OPEN_EXISTING), FR_OK);
    // Seeking past the end of a file open for writing extends it. The expected content has zeros
    // in the gap, so stale bytes from the card there would fail the comparison; the final size is
    // 200004.
    ASSERT_EQ(f_lseek(&f, 200000), FR_OK);
    ASSERT_EQ(f_write(&f, "tail", 4, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    t["UPPER.BIN"].resize(200000, '\0');
    t["UPPER.BIN"] += "tail";

    // Frees 50 neighbouring names. One such 19-character name takes 3 directory entries on FAT and
    // 4 on exFAT, while the 44-character name created next needs 5, so it fits only where the
    // entries of several removed files join up.
    for(int i = 10; i < 60; i++) {
        std::string name = "many/entry number " + std::to_string(i) + ".txt";
        ASSERT_EQ(f_unlink(("1:/" + name).c_str()), FR_OK) << name;
        t.erase(name);
    }
    // A new file lands in the holes the removal left.
    rewrite(
        "1:/many/a new name that reuses the freed entries.bin",
        std::string(9000, 'n'),
        t,
        "many/a new name that reuses the freed entries.bin"
    );
    // Two files growing in turns: neither stays contiguous.
    ASSERT_EQ(f_mkdir("1:/frag"), FR_OK);
    FIL a, b;
    ASSERT_EQ(f_open(&a, "1:/frag/a", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_open(&b, "1:/frag/b", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::string piece_a(4096, 'a'), piece_b(4096, 'b');
    // Each file gets 24 * 4096 = 98304 bytes. The alternating writes make the two compete for the
    // next free cluster, which on exFAT forces a file out of the contiguous form that needs no FAT
    // chain. The round number in the first byte tells the pieces apart, so swapped or repeated
    // ones are noticed.
    for(int i = 0; i < 24; i++) {
        piece_a[0] = char(i);
        piece_b[0] = char(i);
        ASSERT_EQ(f_write(&a, piece_a.data(), 4096, &bw), FR_OK);
        ASSERT_EQ(f_write(&b, piece_b.data(), 4096, &bw), FR_OK);
        t["frag/a"] += piece_a;
        t["frag/b"] += piece_b;
    }
    ASSERT_EQ(f_close(&a), FR_OK);
    ASSERT_EQ(f_close(&b), FR_OK);
    // Directories are keys with a trailing slash and empty content, which keeps them distinct from
    // empty files.
    t["frag/"] = "";
    ASSERT_EQ(f_unlink("1:/Empty Dir"), FR_OK);
    t.erase("Empty Dir/");
    // The label is not part of the tree; the caller checks it with the tools. Ten characters leave
    // one of the 11 bytes in a FAT label field to be padded.
    ASSERT_EQ(f_setlabel("1:CARD LABEL"), FR_OK);
}

// ---- Volumes written by the tools ---------------------------------------

struct FatTool {
    const char* name;
    int bits;
    uint64_t mib;
    const char* extra;
};

// googletest finds this by argument lookup and prints the name in failure messages; without it the
// parameter would appear as raw bytes.
void PrintTo(const FatTool& c, std::ostream* os) {
    *os << c.name;
}

class FatFromTools : public testing::TestWithParam<FatTool> {};

// FAT32 needs at least 65525 clusters. 48 MiB are 98304 sectors, so one sector per cluster is
// enough, while two would give at most 49152.
INSTANTIATE_TEST_SUITE_P(
    Types,
    FatFromTools,
    testing::Values(FatTool{"FAT12", 12, 8, ""}, FatTool{"FAT16", 16, 40, ""}, FatTool{"FAT32", 32, 48, "-s 1"}),
    [](const auto& i) { return std::string(i.param.name); }
);

TEST_P(FatFromTools, ReadsBackExactly) {
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "sfdisk");
    std::string dir = temp_dir();
    std::string image = make_card(dir, GetParam().mib);
    // Two units meet here: --offset counts sectors, the last argument counts blocks of 1 KiB, so
    // 40 MiB is passed as 40960.
    ToolRun c = run_tool(
        "mkfs.fat -F " + std::to_string(GetParam().bits) + " " + GetParam().extra + " -n TOOLLABEL --offset " +
        std::to_string(kPart2Start) + " " + image + " " + std::to_string(GetParam().mib * 1024)
    );
    ASSERT_EQ(c.status, 0) << c.output;
    Tree tree = sample_tree();
    write_local_tree(dir + "/src", tree);
    c = run_tool(
        std::string(kMtools) + "mcopy -s -i " + image + "@@" + std::to_string(kPart2Start * 512) + " " + dir +
        "/src/* ::/"
    );
    ASSERT_EQ(c.status, 0) << c.output;

    ImageDisk::attach(image);
    FATFS vol;
    // The last argument mounts at once, so an unreadable volume fails here and not at the first
    // file access.
    ASSERT_EQ(f_mount(&vol, "1:", 1), FR_OK);
    EXPECT_EQ(vol.fs_type, GetParam().bits == 12 ? FS_FAT12 : GetParam().bits == 16 ? FS_FAT16 : FS_FAT32);
    Tree got = read_volume_tree("1:");
    // Equal sizes together with the lookup of every expected path rule out extra entries as well
    // as missing ones.
    EXPECT_EQ(got.size(), tree.size());
    for(const auto& [path, content] : tree) {
        ASSERT_TRUE(got.count(path)) << "missing " << path;
        // Compared as a bool so that a mismatch does not print whole file contents. The ASSERT
        // before it matters: got[path] would insert an empty entry for a missing path.
        EXPECT_TRUE(got[path] == content) << "content of " << path;
    }
    char label[34];
    ASSERT_EQ(f_getlabel("1:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "TOOLLABEL");
    ImageDisk::detach();
}

TEST(ExfatFromTools, ReadsBackExactly) {
    REQUIRE_TOOLS("mkfs.exfat", "mount.exfat-fuse", "losetup", "sfdisk");
    std::string dir = temp_dir();
    std::string image = make_card(dir, 64);
    Tree tree = sample_tree();
    write_local_tree(dir + "/src", tree);
    {
        // The loop device covers partition 2 alone, so the exFAT tools see it as a whole disk. At
        // the end of this block mnt is destroyed before loop, and both before the library attaches
        // the image.
        Loop loop(image, kPart2Start * 512, 64ull << 20);
        if(loop.dev.empty())
            GTEST_SKIP() << "no loop device available";
        ToolRun c = run_tool("mkfs.exfat -L ToolLabel " + loop.dev);
        ASSERT_EQ(c.status, 0) << c.output;
        FuseMount mnt(loop.dev, false);
        if(!mnt.ok)
            GTEST_SKIP() << "FUSE not available";
        // The "/." copies the contents of src without the directory itself, and sync runs only if
        // the copy succeeded.
        c = run_tool("cp -r " + dir + "/src/. " + mnt.dir + "/ && sync");
        ASSERT_EQ(c.status, 0) << c.output;
    }
    ImageDisk::attach(image);
    FATFS vol;
    ASSERT_EQ(f_mount(&vol, "1:", 1), FR_OK);
    EXPECT_EQ(vol.fs_type, FS_EXFAT);
    Tree got = read_volume_tree("1:");
    EXPECT_EQ(got.size(), tree.size());
    for(const auto& [path, content] : tree) {
        ASSERT_TRUE(got.count(path)) << "missing " << path;
        EXPECT_TRUE(got[path] == content) << "content of " << path;
    }
    // An exFAT label has at most 11 UTF-16 units of up to 3 UTF-8 bytes each, which with the final
    // zero makes 34.
    char label[34];
    ASSERT_EQ(f_getlabel("1:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "ToolLabel");
    // Case-insensitive lookup through the volume's own up-case table.
    FILINFO fi;
    // The stored name has é (C3 A9) and the query É (C3 89), so folding ASCII letters alone would
    // not find it.
    EXPECT_EQ(f_stat("1:/SUB/CAF\xC3\x89 \xE2\x82\xAC.TXT", &fi), FR_OK);
    ImageDisk::detach();
}

// ---- Volumes written by the library -------------------------------------

struct WriteCase {
    const char* name;
    bool exfat;
    const char* tool_mkfs; // formatted by a tool, or by the library when null
    uint8_t opt;
    // Cluster size in bytes, 0 for the formatter's choice. Like opt, it is used only when the
    // library formats.
    uint32_t au;
    uint64_t mib;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WrittenByLibrary : public testing::TestWithParam<WriteCase> {};

// With 512-byte clusters, 64 MiB hold up to 131072 clusters. The exFAT allocation bitmap then
// takes up to 16 KiB, 32 clusters of its own, so updates to it reach well beyond one sector.
INSTANTIATE_TEST_SUITE_P(
    Types,
    WrittenByLibrary,
    testing::Values(
        WriteCase{"FAT16", false, nullptr, FM_FAT, 0, 40},
        WriteCase{"FAT32", false, nullptr, FM_FAT32, 512, 48},
        WriteCase{"FAT12_mkfs_fat", false, "mkfs.fat -F 12", 0, 0, 8},
        WriteCase{"FAT32_mkfs_fat", false, "mkfs.fat -F 32 -s 1", 0, 0, 48},
        WriteCase{"exFAT", true, nullptr, FM_EXFAT, 0, 64},
        WriteCase{"exFAT_small_clusters", true, nullptr, FM_EXFAT, 512, 64},
        WriteCase{"exFAT_mkfs_exfat", true, "mkfs.exfat", 0, 0, 64}
    ),
    [](const auto& i) { return std::string(i.param.name); }
);

TEST_P(WrittenByLibrary, PassesTheToolsChecks) {
    const WriteCase& wc = GetParam();
    // The braces are needed: the macro is a whole for statement, and the semicolon after it would
    // otherwise cut the else off from its if.
    if(wc.exfat) {
        REQUIRE_TOOLS("fsck.exfat", "exfatlabel", "dump.exfat", "sfdisk");
    } else {
        REQUIRE_TOOLS("fsck.fat", "mcopy", "fatlabel", "sfdisk", "mkfs.fat");
    }
    std::string dir = temp_dir();
    std::string image = make_card(dir, wc.mib);
    if(wc.tool_mkfs) {
        std::string part = image + ".p";
        // The tool formats the partition as a file of its own, which is then copied back into the
        // card image, so the mkfs command needs no offset.
        extract_partition(image, 1, part);
        ToolRun c = run_tool(std::string(wc.tool_mkfs) + " " + part);
        ASSERT_EQ(c.status, 0) << c.output;
        put_back_partition(image, 1, part);
        fs::remove(part);
    }
    ImageDisk::attach(image);
    if(!wc.tool_mkfs) {
        ASSERT_EQ(format("1:", wc.opt, wc.au, 4096), FR_OK);
    }
    FATFS vol;
    ASSERT_EQ(f_mount(&vol, "1:", 1), FR_OK);
    Tree tree = sample_tree();
    write_volume_tree("1:", tree);
    modify(tree);
    Tree mine = read_volume_tree("1:");
    // First the library has to agree with itself, names and contents alike; the tools then judge
    // the same volume independently.
    EXPECT_TRUE(mine == tree);
    uint32_t nfree = 0;
    FATFS* pf;
    ASSERT_EQ(f_getfree("1:", &nfree, &pf), FR_OK);
    // The free count is taken while the volume is still mounted, and the image is released before
    // the tools get their copy of the partition.
    ImageDisk::detach();

    std::string part = image + ".check";
    extract_partition(image, 1, part);
    std::string out = dir + "/out";
    fs::create_directories(out);
    if(!wc.exfat) {
        ToolRun c = run_tool("fsck.fat -n -v " + part);
        EXPECT_EQ(c.status, 0) << c.output;
        EXPECT_EQ(fsck_fat_free(c.output), nfree) << c.output;
        c = run_tool("fatlabel " + part);
        EXPECT_EQ(first_line(c.output), "CARD LABEL");
        // The boot sector (and the FAT32 backup) carries the label too.
        std::ifstream in(part, std::ios::binary);
        // Seven sectors reach from the boot sector at 0 to the FAT32 backup at sector 6.
        std::vector<char> boot(512 * 7);
        in.read(boot.data(), std::streamsize(boot.size()));
        // FAT32 keeps its type string at byte 82 and its label at 71; FAT12 and FAT16 have the
        // label at 43. The field is 11 bytes padded with spaces, hence the trailing space in the
        // expected text.
        bool fat32 = std::string(boot.data() + 82, 5) == "FAT32";
        EXPECT_EQ(std::string(boot.data() + (fat32 ? 71 : 43), 11), "CARD LABEL ");
        if(fat32) {
            EXPECT_EQ(std::string(boot.data() + 6 * 512 + 71, 11), "CARD LABEL ");
        }
        c = run_tool(std::string(kMtools) + "mcopy -s -i " + part + " '::/*' " + out + "/");
        ASSERT_EQ(c.status, 0) << c.output;
        Tree theirs = read_local_tree(out);
        // count() goes first so that a missing path is not inserted by theirs[path], which would
        // falsify the size check after the loop.
        for(const auto& [path, content] : tree)
            EXPECT_TRUE(theirs.count(path) && theirs[path] == content) << path;
        EXPECT_EQ(theirs.size(), tree.size());
    } else {
        ToolRun c = run_tool("fsck.exfat -n " + part);
        EXPECT_EQ(c.status, 0) << c.output;
        EXPECT_EQ(exfat_bitmap_problems(part), "");
        c = run_tool("exfatlabel " + part);
        EXPECT_NE(c.output.find("label: CARD LABEL"), std::string::npos) << c.output;
        c = run_tool("dump.exfat " + part);
        // The newline belongs to the pattern: without it a free count of 12 would also match 120.
        EXPECT_NE(c.output.find("Free Clusters: \t\t\t\t" + std::to_string(nfree) + "\n"), std::string::npos)
            << c.output;
        // Everything above has already been checked by now, so a skip from here on gives up only
        // the read-back through FUSE.
        Loop loop(part, 0, fs::file_size(part));
        if(loop.dev.empty())
            GTEST_SKIP() << "no loop device: FUSE read-back not run";
        FuseMount mnt(loop.dev, true);
        if(!mnt.ok)
            GTEST_SKIP() << "FUSE not available: read-back not run";
        Tree theirs = read_local_tree(mnt.dir);
        for(const auto& [path, content] : tree)
            EXPECT_TRUE(theirs.count(path) && theirs[path] == content) << path;
        EXPECT_EQ(theirs.size(), tree.size());
    }
    fs::remove(part);
}

// ---- Formatting ------------------------------------------------------------

struct SizeCase {
    const char* name;
    uint64_t gib;
    uint8_t type;
    const char* fsck;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class MkfsBySize : public testing::TestWithParam<SizeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Sizes,
    MkfsBySize,
    testing::Values(
        SizeCase{"1GiB", 1, FS_FAT16, "fsck.fat -n"},
        SizeCase{"4GiB", 4, FS_FAT32, "fsck.fat -n"},
        SizeCase{"40GiB", 40, FS_EXFAT, "fsck.exfat -n"}
    ),
    [](const auto& i) { return std::string(i.param.name); }
);

TEST_P(MkfsBySize, AnyChoosesTheTypeAndTheToolsCallItClean) {
    REQUIRE_TOOLS("fsck.fat", "fsck.exfat", "sfdisk", "losetup");
    std::string dir = temp_dir();
    std::string image = dir + "/big.img";
    uint64_t bytes = GetParam().gib << 30;
    // The extra 1 MiB is the space before sector 2048, so the partition gets exactly the size of
    // the case.
    make_image(image, bytes + (1 << 20), {"2048,,c"});
    ImageDisk::attach(image);
    // Counted in sectors: 512 of them are 256 KiB, the unit the start of the data area is checked
    // against below.
    ImageDisk::block_size = 512; // what the card driver answers
    ASSERT_EQ(format("0:", FM_ANY, 0, 64 * 1024), FR_OK);
    FATFS vol;
    ASSERT_EQ(f_mount(&vol, "0:", 1), FR_OK);
    EXPECT_EQ(vol.fs_type, GetParam().type);
    EXPECT_EQ(vol.database % 512, 0u); // data area aligned to the erase block
    FIL f;
    uint32_t bw;
    ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
    ASSERT_EQ(f_open(&f, "0:/dir/file.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::string data(300000, 'q');
    ASSERT_EQ(f_write(&f, data.data(), uint32_t(data.size()), &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_setlabel("0:BIG"), FR_OK);
    ImageDisk::detach();
    // The image was made with type c. The 1 GiB case expects e and the 40 GiB case 7, so they also
    // show that formatting rewrites the type in the partition table.
    EXPECT_EQ(partitions(image)[0].type, GetParam().type == FS_EXFAT ? "7" : GetParam().type == FS_FAT32 ? "c" : "e");
    Loop loop(image, 2048 * 512, bytes + (1 << 20) - 2048 * 512);
    if(loop.dev.empty())
        GTEST_SKIP() << "no loop device available";
    ToolRun c = run_tool(std::string(GetParam().fsck) + " " + loop.dev);
    EXPECT_EQ(c.status, 0) << c.output;
}

TEST(Fdisk, CardLayoutOn600MiB) {
    REQUIRE_TOOLS("sfdisk", "fsck.exfat");
    std::string dir = temp_dir();
    std::string image = dir + "/card.img";
    make_image(image, 600ull << 20, {});
    ImageDisk::attach(image);
    uint32_t total = uint32_t((600ull << 20) / 512);
    uint32_t szt[4];
    // The sizes given to f_fdisk and the expected partitions below both come from the card layout
    // code for the same total, 1228800 sectors, so the test compares what f_fdisk wrote with that
    // layout.
    card_layout_fdisk_sizes(total, szt);
    uint8_t work[512];
    ASSERT_EQ(f_fdisk(0, szt, work), FR_OK);
    ASSERT_EQ(format("0:", FM_EXFAT), FR_OK);
    ASSERT_EQ(format("1:", FM_EXFAT), FR_OK);
    ImageDisk::detach();
    ToolRun c = run_tool("sfdisk -J " + image);
    ASSERT_EQ(c.status, 0) << c.output;
    auto parts = partitions(image);
    ASSERT_EQ(parts.size(), 2u);
    CardLayoutPartition want[2];
    ASSERT_TRUE(card_layout_partitions(total, want));
    for(int i = 0; i < 2; i++) {
        EXPECT_EQ(parts[i].start, want[i].start);
        EXPECT_EQ(parts[i].size, want[i].count);
        EXPECT_EQ(parts[i].type, "7");
    }
    // A fixed number that does not depend on the layout code: 524288 sectors are 256 MiB.
    EXPECT_EQ(parts[0].size, 524288u);
    EXPECT_LE(parts[1].start + parts[1].size, total);
    for(int i = 0; i < 2; i++) {
        c = check_partition(image, i, "fsck.exfat -n");
        EXPECT_EQ(c.status, 0) << c.output;
    }
}

// ---- Block errors ------------------------------------------------------------

class BlockErrors : public testing::TestWithParam<WriteCase> {};

// tool_mkfs stays null in these cases because the tests below always format through the library.
INSTANTIATE_TEST_SUITE_P(
    Types,
    BlockErrors,
    testing::Values(
        WriteCase{"FAT16", false, nullptr, FM_FAT, 0, 40},
        WriteCase{"FAT32", false, nullptr, FM_FAT32, 512, 48},
        WriteCase{"exFAT", true, nullptr, FM_EXFAT, 0, 64}
    ),
    [](const auto& i) { return std::string(i.param.name); }
);

TEST_P(BlockErrors, DataWriteFailureLeavesACleanVolume) {
    REQUIRE_TOOLS("fsck.fat", "fsck.exfat", "sfdisk");
    const WriteCase& wc = GetParam();
    std::string dir = temp_dir();
    std::string image = make_card(dir, wc.mib);
    // Each round formats the volume again, so damage from one failure cannot carry over into the
    // next.
    for(int fail_at : {1, 2, 5, 9}) {
        ImageDisk::attach(image);
        ASSERT_EQ(format("1:", wc.opt, wc.au), FR_OK);
        FATFS vol;
        ASSERT_EQ(f_mount(&vol, "1:", 1), FR_OK);
        ASSERT_EQ(f_mkdir("1:/keep"), FR_OK);
        FIL f;
        uint32_t bw;
        ASSERT_EQ(f_open(&f, "1:/keep/first.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_write(&f, "kept", 4, &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        // Fail the n-th write that carries file data (pattern 0xA5).
        int seen = 0;
        // Returning true fails the write. The count is last in the chain, so writes without the
        // pattern, such as those of directories and tables, neither count nor fail, and exactly
        // one data write is refused.
        ImageDisk::fail_write = [&](uint32_t, uint32_t, const uint8_t* data) {
            return data[0] == 0xA5 && data[1] == 0xA5 && data[2] == 0xA5 && ++seen == fail_at;
        };
        ASSERT_EQ(f_open(&f, "1:/keep/victim.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        std::vector<uint8_t> data(300000, 0xA5);
        FRESULT res = FR_OK;
        // The pieces add up to 300000 bytes and mix parts of sectors with long runs: 700 bytes are
        // one sector and 188 bytes. Together they must cause at least nine data writes, or the
        // last round would see no error.
        for(uint32_t piece : {700u, 70000u, 1u, 4096u, 100000u, 30000u, 95203u}) {
            res = f_write(&f, data.data(), piece, &bw);
            if(res != FR_OK)
                break;
        }
        EXPECT_EQ(res, FR_DISK_ERR) << "fail_at " << fail_at;
        EXPECT_NE(f_write(&f, data.data(), 10, &bw), FR_OK); // the file stays failed
        f_close(&f);
        // The hook refers to locals of this round, so it must be gone before they are. Clearing it
        // only after f_close keeps it active while the failed file is closed.
        ImageDisk::fail_write = nullptr;
        ImageDisk::detach();
        ToolRun c = check_partition(image, 1, wc.exfat ? "fsck.exfat -n" : "fsck.fat -n");
        EXPECT_EQ(c.status, 0) << "fail_at " << fail_at << "\n" << c.output;
        if(wc.exfat) {
            // check_partition has removed its copy, so the bitmap check needs a new one.
            std::string part = image + ".bm";
            extract_partition(image, 1, part);
            EXPECT_EQ(exfat_bitmap_problems(part), "") << "fail_at " << fail_at;
            fs::remove(part);
        }
    }
}

TEST_P(BlockErrors, AnyFailureAnswersDiskErrorWithoutCrashing) {
    const WriteCase& wc = GetParam();
    std::string dir = temp_dir();
    std::string image = make_card(dir, wc.mib);
    ImageDisk::attach(image);
    ASSERT_EQ(format("1:", wc.opt, wc.au), FR_OK);
    FATFS vol;
    ASSERT_EQ(f_mount(&vol, "1:", 1), FR_OK);
    FIL f;
    uint32_t bw;
    ASSERT_EQ(f_open(&f, "1:/file", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::vector<uint8_t> data(100000, 1);
    ASSERT_EQ(f_write(&f, data.data(), uint32_t(data.size()), &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    for(int n = 1; n <= 12; n++) { // the n-th write of each operation fails
        int count = 0;
        // Only one write fails per count, and the ones after it succeed again. An operation with
        // fewer than n writes never meets the failure, which is why FR_OK is accepted along with
        // FR_DISK_ERR.
        ImageDisk::fail_write = [&](uint32_t, uint32_t, const uint8_t*) { return ++count == n; };
        std::string name = "1:/d" + std::to_string(n);
        FRESULT r = f_mkdir(name.c_str());
        EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << r;
        count = 0;
        r = f_open(&f, (name + "x").c_str(), FA_WRITE | FA_CREATE_ALWAYS);
        if(r == FR_OK) {
            r = f_write(&f, data.data(), uint32_t(data.size()), &bw);
            EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << r;
            f_close(&f);
        }
        // Restarting the count aims the failure at the removal; the label change after it goes on
        // with the same count.
        count = 0;
        r = f_unlink("1:/file");
        // Once a round has removed the file, the later ones find nothing to remove.
        EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR || r == FR_NO_FILE) << r;
        r = f_setlabel("1:LBL");
        EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << r;
    }
    ImageDisk::fail_write = nullptr;
    ImageDisk::fail_read = [](uint32_t, uint32_t) { return true; };
    // Mounting again has to read the card, and with every read refused the error must come back as
    // a disk error, not as a missing file system.
    EXPECT_EQ(f_mount(&vol, "1:", 1), FR_DISK_ERR);
    ImageDisk::detach();
}

} // namespace
