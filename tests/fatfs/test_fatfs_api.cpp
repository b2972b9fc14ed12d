// The calls' behaviour on volumes the library formatted itself, for each
// volume type.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fatfs_test_support.h"
#include <fatfs/card_layout.h>
#include <fatfs/fatfs.h>

using namespace fatfs_test;
namespace fs = std::filesystem;

namespace {

// One volume type under test: opt and au are handed to format(), and type is the fs_type the
// volume must show once mounted.
struct Format {
    const char* name;
    uint8_t opt;
    uint32_t au;
    uint8_t type;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages,
// which then show the name instead of the raw bytes of the struct.
void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

// An au of 0 leaves the cluster size to the library. FAT32 has to ask for 512 bytes: the partition
// has 129024 sectors, and clusters of two sectors would give at most 64512 of them, below the
// 65525 that FAT32 needs.
const Format kFormats[] = {
    {"exFAT", FM_EXFAT, 0, FS_EXFAT},
    {"FAT32", FM_FAT32, 512, FS_FAT32},
    {"FAT16", FM_FAT, 0, FS_FAT16},
};

class FatfsApi : public testing::TestWithParam<Format> {
  protected:
    // Leaves each test with an empty volume mounted on "1:". The image must be attached before
    // format(), which works through that driver. A failed ASSERT here makes GoogleTest skip the
    // test body.
    void SetUp() override {
        dir_ = temp_dir();
        image_ = dir_ + "/card.img";
        // Partition 1: 16 MiB, partition 2: the rest of 80 MiB.
        make_image(image_, 80ull << 20, {"2048,32768,c", "34816,,c"});
        ImageDisk::attach(image_);
        ASSERT_EQ(format("1:", GetParam().opt, GetParam().au), FR_OK);
        // Option 1 mounts at once instead of on first access, so a mount failure shows here and
        // fs_type is already filled in for the next check.
        ASSERT_EQ(f_mount(&fs_, "1:", 1), FR_OK);
        ASSERT_EQ(fs_.fs_type, GetParam().type);
    }
    // GoogleTest runs this even after a failed SetUp or test body, so an attached image does not
    // carry over into the next test.
    void TearDown() override {
        ImageDisk::detach();
    }

    // Writes data from offset 0 in one f_write call. The default mode replaces an old file; with
    // FA_OPEN_EXISTING the file is overwritten in place and keeps its clusters. An ASSERT failing
    // in here leaves only this helper, and the calling test goes on.
    void write_file(const char* path, const std::string& data, uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS) {
        FIL f;
        ASSERT_EQ(f_open(&f, path, mode), FR_OK) << path;
        uint32_t bw = 0;
        ASSERT_EQ(f_write(&f, data.data(), uint32_t(data.size()), &bw), FR_OK);
        // A full volume gives FR_OK with a short count, so the result code alone does not prove
        // that everything was written.
        ASSERT_EQ(bw, data.size());
        ASSERT_EQ(f_close(&f), FR_OK);
    }
    // Returns the whole file, sized by f_size; an empty file gives an empty string. The checks are
    // EXPECTs because an ASSERT cannot be used in a function that returns a value.
    std::string read_file(const char* path) {
        FIL f;
        EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK) << path;
        std::string data(size_t(f_size(&f)), '\0');
        uint32_t br = 0;
        EXPECT_EQ(f_read(&f, data.data(), uint32_t(data.size()), &br), FR_OK);
        EXPECT_EQ(br, data.size());
        EXPECT_EQ(f_close(&f), FR_OK);
        return data;
    }
    // Free clusters of the volume on "1:". Tests take the count before and after an operation to
    // see whether clusters were taken or given back.
    uint32_t free_clusters() {
        uint32_t n = 0;
        FATFS* f = nullptr;
        EXPECT_EQ(f_getfree("1:", &n, &f), FR_OK);
        // The call hands back the volume object it counted for. It must be the fixture's own, as
        // tests combine this count with fs_.csize and fs_.n_fatent.
        EXPECT_EQ(f, &fs_);
        return n;
    }

    std::string dir_, image_;
    // The library keeps the address given to f_mount, so the object has to live as long as the
    // volume stays registered.
    FATFS fs_;
};

// The generator turns the format name into the suffix of the test name, as in
// Types/FatfsApi.PathRules/exFAT. GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Types, FatfsApi, testing::ValuesIn(kFormats), [](const testing::TestParamInfo<Format>& i) {
    return std::string(i.param.name);
});

// Runs f_stat over a table of spellings, each with the result it must give, then tries the length
// limit of a name and the paths f_mkdir has to turn down.
TEST_P(FatfsApi, PathRules) {
    FATFS vol0;
    // Option 0 registers the volume without touching the medium. Without this the "0:/x" row would
    // get FR_NOT_ENABLED instead of FR_NO_FILESYSTEM.
    ASSERT_EQ(f_mount(&vol0, "0:", 0), FR_OK);
    ASSERT_EQ(f_mkdir("1:/dir"), FR_OK);
    write_file("1:/dir/file.txt", "x");
    // Trailing dots fall off a name, but a path part made of dots alone is invalid, so "." and
    // ".." cannot be used to walk the tree. A missing folder on the way gives FR_NO_PATH, a
    // missing last part FR_NO_FILE.
    struct Case {
        const char* path;
        FRESULT want;
    } cases[] = {
        {"1:/dir/file.txt", FR_OK},
        {"1:dir\\FILE.TXT", FR_OK},     // backslash, no leading separator, case
        {"1://dir//file.txt", FR_OK},   // doubled separators
        {"1:/dir/file.txt. . ", FR_OK}, // trailing dots and spaces dropped
        {"1:/dir/file.txt/", FR_OK},
        {"1:/dir/./file.txt", FR_INVALID_NAME},
        {"1:/dir/../dir/file.txt", FR_INVALID_NAME},
        {"1:/dir/...", FR_INVALID_NAME},
        {"1:/dir/fi*le", FR_INVALID_NAME},
        {"1:/dir/a:b", FR_INVALID_NAME},
        {"1:/dir/a\x01", FR_INVALID_NAME},
        {"1:/dir/\xC3", FR_INVALID_NAME}, // broken UTF-8
        {"1:/nodir/x", FR_NO_PATH},
        {"1:/dir/file.txt/x", FR_NO_PATH}, // a file is no directory
        {"1:/dir/none", FR_NO_FILE},
        {"1:/", FR_INVALID_NAME}, // the root has no entry
        {"3:/x", FR_INVALID_DRIVE},
        {"0:/x", FR_NO_FILESYSTEM}, // partition 1 holds no volume
    };
    for(const auto& c : cases) {
        FILINFO fi;
        EXPECT_EQ(f_stat(c.path, &fi), c.want) << c.path;
    }
    // 255 characters is the longest name that both FAT long names and exFAT can hold, so 255 must
    // be stored and returned whole and 256 refused.
    std::string longest(255, 'a'), too_long(256, 'a');
    write_file(("1:/dir/" + longest).c_str(), "y");
    FILINFO fi;
    EXPECT_EQ(f_stat(("1:/dir/" + longest).c_str(), &fi), FR_OK);
    EXPECT_EQ(std::string(fi.fname), longest);
    EXPECT_EQ(f_stat(("1:/dir/" + too_long).c_str(), &fi), FR_INVALID_NAME);
    // The root counts as existing here, although f_stat on the same path answers FR_INVALID_NAME
    // because there is no entry to describe.
    EXPECT_EQ(f_mkdir("1:/"), FR_EXIST);
    EXPECT_EQ(f_mkdir("1:/DIR"), FR_EXIST);
    EXPECT_EQ(f_mkdir("1:/x/y"), FR_NO_PATH);
}

TEST_P(FatfsApi, CaseInsensitiveUnicodeNames) {
    // The literal is split before "ber" because a hex escape swallows every hex digit that
    // follows: written in one piece, b and e would become part of the escape.
    write_file(
        "1:/\xC3\xBC"
        "ber \xCE\xB1.txt",
        "greek"
    ); // "über α.txt"
    FILINFO fi;
    ASSERT_EQ(
        f_stat(
            "1:/\xC3\x9C"
            "BER \xCE\x91.TXT",
            &fi
        ),
        FR_OK
    ); // "ÜBER Α.TXT"
    // The lookup ignores case, but the name that comes back is the spelling the file was created
    // with, not the one asked for.
    EXPECT_STREQ(
        fi.fname,
        "\xC3\xBC"
        "ber \xCE\xB1.txt"
    );
    EXPECT_EQ(
        read_file("1:/\xC3\x9C"
                  "BER \xCE\x91.txt"),
        "greek"
    );
    // The character takes four bytes in UTF-8 and a surrogate pair in the UTF-16 names on the
    // volume, so both halves must survive the conversion in each direction.
    write_file("1:/\xF0\x9F\x98\x80.bin", "emoji"); // outside the basic plane
    ASSERT_EQ(f_stat("1:/\xF0\x9F\x98\x80.BIN", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "\xF0\x9F\x98\x80.bin");
}

// Creates names that collide once shortened and checks that each gets its own alias, then looks at
// two names that need no numeric tail.
TEST_P(FatfsApi, ShortNamesGetNumericTails) {
    if(GetParam().type == FS_EXFAT) {
        GTEST_SKIP() << "exFAT has no short names";
    }
    std::set<std::string> alt;
    // Spaces are dropped and six characters kept, so all eight names shorten to SAMEPR and differ
    // only in the tail: the first becomes SAMEPR~1.TXT.
    for(int i = 1; i <= 8; i++) {
        std::string path = "1:/Same prefix long name " + std::to_string(i) + ".txt";
        write_file(path.c_str(), "x");
        FILINFO fi;
        ASSERT_EQ(f_stat(path.c_str(), &fi), FR_OK);
        alt.insert(fi.altname);
        // Tails 1 to 4 are checked to the letter. For the later files only a distinct alias that
        // leads back to a file is required, not how it is formed.
        if(i <= 4) {
            EXPECT_EQ(std::string(fi.altname), "SAMEPR~" + std::to_string(i) + ".TXT");
        }
        EXPECT_EQ(f_stat(("1:/" + std::string(fi.altname)).c_str(), &fi), FR_OK); // found by its short name
    }
    // A set drops duplicates, so eight elements mean that no two files share an alias.
    EXPECT_EQ(alt.size(), 8u);
    write_file("1:/readme.txt", "x"); // fits 8.3 in lower case: no tail
    write_file("1:/Caf\xC3\xA9.txt", "x");
    FILINFO fi;
    ASSERT_EQ(f_stat("1:/readme.txt", &fi), FR_OK);
    EXPECT_STREQ(fi.altname, "README.TXT");
    EXPECT_STREQ(fi.fname, "readme.txt");
    // Found through the upper-case spelling. Both names come back in UTF-8, so the accented
    // capital in the alias is the two bytes C3 89.
    ASSERT_EQ(f_stat("1:/CAF\xC3\x89.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.altname, "CAF\xC3\x89.TXT"); // code page 850 upper case
    EXPECT_STREQ(fi.fname, "Caf\xC3\xA9.txt");
}

// Walks through the open flags on one file object, closing it after each successful open before it
// is used again.
TEST_P(FatfsApi, OpenModes) {
    FIL f;
    uint32_t n;
    EXPECT_EQ(f_open(&f, "1:/missing", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "1:/missing/x", FA_READ), FR_NO_PATH);
    // Append on a missing file creates it and stands at its end.
    ASSERT_EQ(f_open(&f, "1:/log", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&f), 0u);
    ASSERT_EQ(f_write(&f, "abc", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    // The second append open must stand at 3, behind "abc", so that "def" extends the file instead
    // of overwriting it.
    ASSERT_EQ(f_open(&f, "1:/log", FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&f), 3u);
    EXPECT_TRUE(f_eof(&f));
    ASSERT_EQ(f_write(&f, "def", 3, &n), FR_OK);
    char buf[8];
    EXPECT_EQ(f_read(&f, buf, 1, &n), FR_DENIED); // not open for reading
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(read_file("1:/log"), "abcdef");

    EXPECT_EQ(f_open(&f, "1:/log", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    ASSERT_EQ(f_open(&f, "1:/log", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Create-always truncates and frees the old clusters.
    uint32_t before = free_clusters();
    // With 512-byte clusters these 200000 bytes take 391 clusters, enough to make a chain that was
    // not freed stand out in the next count.
    write_file("1:/big", std::string(200000, 'b'));
    EXPECT_LT(free_clusters(), before);
    write_file("1:/big", "small");
    // The new content fits in one cluster, so all others must have come back. This also relies on
    // the root directory not growing by a cluster for the new entry.
    EXPECT_EQ(free_clusters(), before - 1);
    EXPECT_EQ(read_file("1:/big"), "small");
    // Open-always keeps the content.
    ASSERT_EQ(f_open(&f, "1:/big", FA_READ | FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 5u);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_mkdir("1:/d"), FR_OK);
    // A folder is no file to a reading open, hence FR_NO_FILE, while creating over it is refused
    // with FR_DENIED, so the folder is not replaced.
    EXPECT_EQ(f_open(&f, "1:/d", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "1:/d", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&f, "1:/", FA_READ), FR_INVALID_NAME);
}

// Covers how f_lseek and f_truncate change the size: a seek past the end grows a writable file,
// and a truncate cuts at the current position.
TEST_P(FatfsApi, SeekGrowsTruncateShrinks) {
    // The repeating alphabet makes a wrong offset visible: byte 4321 is 'f', because 4321 % 26 is
    // 5.
    std::string data(10000, '\0');
    for(size_t i = 0; i < data.size(); i++)
        data[i] = char('a' + i % 26);
    write_file("1:/f", data);
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/f", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 50000), FR_OK); // not writable: stops at the end
    EXPECT_EQ(f_tell(&f), 10000u);
    ASSERT_EQ(f_lseek(&f, 4321), FR_OK);
    char c;
    uint32_t n;
    ASSERT_EQ(f_read(&f, &c, 1, &n), FR_OK);
    EXPECT_EQ(c, data[4321]);
    ASSERT_EQ(f_close(&f), FR_OK);

    ASSERT_EQ(f_open(&f, "1:/f", FA_READ | FA_WRITE), FR_OK);
    // The size is 300000 right after the seek, before anything is written there. The three bytes
    // that follow make it 300003, with a gap of 290000 bytes behind the old end.
    ASSERT_EQ(f_lseek(&f, 300000), FR_OK); // grows, the gap reads as zeros
    EXPECT_EQ(f_size(&f), 300000u);
    ASSERT_EQ(f_write(&f, "END", 3, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::string grown = read_file("1:/f");
    ASSERT_EQ(grown.size(), 300003u);
    EXPECT_EQ(grown.substr(0, 10000), data);
    EXPECT_EQ(grown.substr(10000, 290000), std::string(290000, '\0'));
    EXPECT_EQ(grown.substr(300000), "END");

    // Taken while the file still has 300003 bytes, so cutting it to 5000 has to raise the count.
    uint32_t before = free_clusters();
    ASSERT_EQ(f_open(&f, "1:/f", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 5000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 5000u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_GT(free_clusters(), before);
    EXPECT_EQ(read_file("1:/f"), data.substr(0, 5000));
    // A fresh open without append stands at position 0, so no seek is needed to cut everything.
    ASSERT_EQ(f_open(&f, "1:/f", FA_WRITE), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK); // at position 0: empty, no clusters
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(read_file("1:/f"), "");
    ASSERT_EQ(f_open(&f, "1:/f", FA_READ), FR_OK);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
}

// Fills a folder, lists it twice through one directory object and compares the names with those
// created.
TEST_P(FatfsApi, ReaddirReturnsEachEntryOnce) {
    ASSERT_EQ(f_mkdir("1:/d"), FR_OK);
    std::set<std::string> want;
    // A long name of up to 26 characters needs two name entries and a short one on FAT, 96 bytes
    // in all. The 120 files take 11520 bytes, so on the FAT32 volume the listing has to follow a
    // chain of 512-byte clusters.
    for(int i = 0; i < 120; i++) {
        std::string name = "Entry with a long name " + std::to_string(i);
        write_file(("1:/d/" + name).c_str(), std::to_string(i));
        want.insert(name);
    }
    ASSERT_EQ(f_mkdir("1:/d/sub"), FR_OK);
    want.insert("sub");
    DIR d;
    ASSERT_EQ(f_opendir(&d, "1:/d"), FR_OK);
    // The second round shows that the rewind at the end of the first one really starts over.
    for(int round = 0; round < 2; round++) {
        // A multiset keeps duplicates. Comparing as sets finds missing or foreign names, and the
        // size check after it finds an entry returned twice.
        std::multiset<std::string> got;
        FILINFO fi;
        while(f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
            got.insert(fi.fname);
            // The packed date holds the years since 1980 from bit 9, the month from bit 5 and the
            // day below: 44, 2 and 23 give 22615.
            EXPECT_EQ(fi.fdate, ((2024 - 1980) << 9) | (2 << 5) | 23) << fi.fname;
            EXPECT_EQ(fi.ftime, 0) << fi.fname;
        }
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
        EXPECT_EQ(got.size(), want.size());
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK); // stays at the end
        EXPECT_EQ(fi.fname[0], 0);
        ASSERT_EQ(f_readdir(&d, nullptr), FR_OK); // rewinds
    }
    ASSERT_EQ(f_closedir(&d), FR_OK);
    // f_opendir answers FR_NO_PATH both for a file and for a missing name, where f_stat would
    // report FR_NO_FILE for the latter.
    EXPECT_EQ(f_opendir(&d, "1:/d/Entry with a long name 1"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&d, "1:/nothing"), FR_NO_PATH);
    ASSERT_EQ(f_opendir(&d, "1:/d/sub"), FR_OK); // an empty directory: no "." or ".."
    FILINFO fi;
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0);
}

// A folder goes only once it is empty, so the file is deleted first. The last count must equal the
// first, which shows that the clusters of both the file and the folder were given back.
TEST_P(FatfsApi, Unlink) {
    uint32_t before = free_clusters();
    ASSERT_EQ(f_mkdir("1:/d"), FR_OK);
    write_file("1:/d/f", std::string(70000, 'f'));
    EXPECT_EQ(f_unlink("1:/d"), FR_DENIED);
    EXPECT_EQ(f_unlink("1:/d/none"), FR_NO_FILE);
    EXPECT_EQ(f_unlink("1:/"), FR_INVALID_NAME);
    EXPECT_EQ(f_unlink("1:/d/f"), FR_OK);
    EXPECT_EQ(f_unlink("1:/d"), FR_OK);
    FILINFO fi;
    EXPECT_EQ(f_stat("1:/d", &fi), FR_NO_FILE);
    EXPECT_EQ(free_clusters(), before);
}

TEST_P(FatfsApi, Labels) {
    // Room for 11 UTF-16 units at up to three UTF-8 bytes each, plus the terminator.
    char label[34];
    uint32_t vsn = 0;
    ASSERT_EQ(f_getlabel("1:", label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_NE(vsn, 0u);
    ASSERT_EQ(f_setlabel("1:Vantrel SD"), FR_OK);
    ASSERT_EQ(f_getlabel("1:", label, nullptr), FR_OK);
    // exFAT keeps the case of a label, while FAT stores it in upper case.
    EXPECT_STREQ(label, GetParam().type == FS_EXFAT ? "Vantrel SD" : "VANTREL SD");
    ASSERT_EQ(f_setlabel("1:Other"), FR_OK);
    ASSERT_EQ(f_getlabel("1:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, GetParam().type == FS_EXFAT ? "Other" : "OTHER");
    // Twelve characters, one more than a label can hold on these volume types.
    EXPECT_EQ(f_setlabel("1:twelve chars"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel("1:a*b"), FR_INVALID_NAME);
    ASSERT_EQ(f_setlabel("1:"), FR_OK); // removes it
    ASSERT_EQ(f_getlabel("1:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // The label is no directory entry.
    ASSERT_EQ(f_setlabel("1:Vantrel SD"), FR_OK);
    DIR d;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&d, "1:/"), FR_OK);
    // The volume holds no files, so the very first read must already report the end. A label entry
    // that leaked through would show up here.
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0);
}

// File and directory objects opened before the card was lost, formatted or partitioned again must
// fail afterwards, while calls that take a path mount what is there now.
TEST_P(FatfsApi, FormattingAndCardLossInvalidateObjects) {
    write_file("1:/f", "data");
    FIL f;
    DIR d;
    uint32_t n;
    char buf[4];
    ASSERT_EQ(f_open(&f, "1:/f", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&d, "1:/"), FR_OK);
    ImageDisk::not_initialised = true;
    // The open object is invalid at once. The f_stat after it tries to mount again and therefore
    // reports the driver's state, FR_NOT_READY.
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_stat("1:/f", nullptr), FR_NOT_READY);
    ImageDisk::not_initialised = false; // the card is back: mounted again on access
    // The old object stays dead even though the volume can be mounted again, since a different
    // card may have been put in. Opening by path works.
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(read_file("1:/f"), "data");

    ASSERT_EQ(f_open(&f, "1:/f", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&d, "1:/"), FR_OK);
    ASSERT_EQ(format("1:", GetParam().opt, GetParam().au), FR_OK);
    EXPECT_EQ(f_read(&f, buf, 4, &n), FR_INVALID_OBJECT);
    FILINFO fi;
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
    EXPECT_EQ(f_stat("1:/f", &fi), FR_NO_FILE); // the new, empty volume

    ASSERT_EQ(f_open(&f, "1:/g", FA_WRITE | FA_CREATE_NEW), FR_OK);
    uint8_t work[512];
    // The first value is a sector count. Values up to 100 are percentages, so the second asks for
    // the whole card and is cut to what is left.
    uint32_t szt[4] = {32768, 100, 0, 0};
    ASSERT_EQ(f_fdisk(0, szt, work), FR_OK);
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
}

TEST_P(FatfsApi, WholeSectorsMoveInMultiSectorTransfers) {
    std::string data(1 << 20, 'm');
    // The counters are shared by all tests, so they are reset right before the write that is
    // measured.
    ImageDisk::writes = ImageDisk::multi_sector_writes = 0;
    write_file("1:/m", data);
    EXPECT_GE(ImageDisk::multi_sector_writes, 1u);
    // 1 MiB is 2048 sectors, so writing them one at a time would take at least 2048 calls. The
    // bound of 200 leaves room for the FAT, bitmap and directory updates.
    EXPECT_LT(ImageDisk::writes, 200u) << "1 MiB took " << ImageDisk::writes << " writes";
    EXPECT_EQ(read_file("1:/m"), data);
}

// A few files in a folder: the path walks and scans of one pass over them.
void make_folder_of_files(const char* folder, int count) {
    ASSERT_EQ(f_mkdir(folder), FR_OK);
    for(int i = 0; i < count; i++) {
        FIL f;
        std::string path = std::string(folder) + "/file" + std::to_string(i) + ".bin";
        ASSERT_EQ(f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
    }
}

// Looks up every file that make_folder_of_files created under the same names and returns the
// driver reads this took. Tests also call it just to bring the folder's sectors into memory and
// drop the result.
uint64_t reads_to_stat_all(const char* folder, int count) {
    ImageDisk::reads = 0;
    for(int i = 0; i < count; i++) {
        std::string path = std::string(folder) + "/file" + std::to_string(i) + ".bin";
        EXPECT_EQ(f_stat(path.c_str(), nullptr), FR_OK) << path;
    }
    return ImageDisk::reads;
}

// The first pass may read from the medium; the second must find every directory sector it needs in
// memory.
TEST_P(FatfsApi, RepeatedPathWalksNeedNoTransfers) {
    make_folder_of_files("1:/folder", 30);
    reads_to_stat_all("1:/folder", 30);
    EXPECT_EQ(reads_to_stat_all("1:/folder", 30), 0u);
}

TEST_P(FatfsApi, SectorsReadAgainAfterAFailedTransfer) {
    make_folder_of_files("1:/folder", 30);
    std::vector<uint8_t> data(8192, 7);
    write_file("1:/big", std::string(data.begin(), data.end()));
    // Brings the folder into memory, where a further pass would need no reads. Reads counted later
    // therefore show that the failed transfer made the library drop what it held.
    reads_to_stat_all("1:/folder", 30);
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/big", FA_READ), FR_OK);
    ImageDisk::fail_read = [](uint32_t, uint32_t) { return true; };
    uint32_t n = 0;
    EXPECT_EQ(f_read(&f, data.data(), uint32_t(data.size()), &n), FR_DISK_ERR);
    f_close(&f);
    ImageDisk::fail_read = nullptr;
    EXPECT_GT(reads_to_stat_all("1:/folder", 30), 0u);

    reads_to_stat_all("1:/folder", 30);
    // Exactly one write fails: the counter is 1 at the first call, and 0 or less at every later
    // one.
    int failures = 1;
    ImageDisk::fail_write = [&](uint32_t, uint32_t, const uint8_t*) { return failures-- > 0; };
    EXPECT_EQ(f_mkdir("1:/other"), FR_DISK_ERR);
    ImageDisk::fail_write = nullptr;
    EXPECT_GT(reads_to_stat_all("1:/folder", 30), 0u);
}

// Reads the image file while the volume is still mounted, so data and entry must have been written
// out by the time the file was closed.
TEST_P(FatfsApi, WritesReachTheMediumAtOnce) {
    write_file("1:/CACHED.TXT", "written through the cache");
    // Both sit near the start of the volume: the directory entry and the data.
    std::ifstream in(image_, std::ios::binary);
    // Byte offset 17825792, where partition 2 begins.
    in.seekg(34816ll * 512);
    std::string start(4 << 20, '\0');
    in.read(start.data(), std::streamsize(start.size()));
    EXPECT_NE(start.find("written through the cache"), std::string::npos);
    if(GetParam().type != FS_EXFAT) {
        // A FAT short name is stored padded and without the dot: CACHED, two spaces, TXT. exFAT
        // keeps names in UTF-16, so this byte string would not occur there.
        EXPECT_NE(start.find("CACHED  TXT"), std::string::npos);
    }
}

TEST_P(FatfsApi, WholeSectorWritesReplaceCachedCopies) {
    write_file("1:/f", std::string(4096, 'a'));
    make_folder_of_files("1:/folder", 30);
    auto first_bytes = [&] {
        reads_to_stat_all("1:/folder", 30); // the window moves away from the file
        FIL f;
        // Eight zeroed bytes, of which at most seven are read, so the string is terminated.
        char buf[8] = {};
        uint32_t n = 0;
        EXPECT_EQ(f_open(&f, "1:/f", FA_READ), FR_OK);
        EXPECT_EQ(f_read(&f, buf, 7, &n), FR_OK); // a partial sector, through the window
        EXPECT_EQ(f_close(&f), FR_OK);
        return std::string(buf);
    };
    EXPECT_EQ(first_bytes(), "aaaaaaa");
    // Opening the existing file without truncating keeps its clusters, so the same eight sectors
    // are written again. A copy left over from the first read would still say 'a'.
    write_file("1:/f", std::string(4096, 'b'), FA_WRITE | FA_OPEN_EXISTING); // whole sectors at once
    EXPECT_EQ(first_bytes(), "bbbbbbb");
}

TEST_P(FatfsApi, MountingAgainReadsTheMediumAfresh) {
    std::string before = dir_ + "/before.img";
    // The volume is released before its image is copied, and again before the image is replaced.
    ASSERT_EQ(f_mount(nullptr, "1:", 0), FR_OK);
    fs::copy_file(image_, before);
    ASSERT_EQ(f_mount(&fs_, "1:", 1), FR_OK);
    write_file("1:/later", "x");
    ASSERT_EQ(f_stat("1:/later", nullptr), FR_OK);
    ASSERT_EQ(f_mount(nullptr, "1:", 0), FR_OK);
    // Another card with the old content, in place of the image.
    fs::copy_file(before, image_, fs::copy_options::overwrite_existing);
    // The file object's address and the image path are the same as before, so only a mount that
    // forgets the old sectors finds that /later is gone.
    ASSERT_EQ(f_mount(&fs_, "1:", 1), FR_OK);
    EXPECT_EQ(f_stat("1:/later", nullptr), FR_NO_FILE);
}

TEST_P(FatfsApi, BothVolumesKeepTheirOwnSectors) {
    ASSERT_EQ(format("0:", FM_FAT), FR_OK); // too small for FAT32
    FATFS other;
    ASSERT_EQ(f_mount(&other, "0:", 1), FR_OK);
    // Writes to both volumes in turn, each file holding its own path. A sector taken for one of
    // the other volume would bring back the wrong text.
    for(int round = 0; round < 3; round++) {
        for(const char* volume : {"0:", "1:"}) {
            std::string path = std::string(volume) + "/f" + std::to_string(round);
            write_file(path.c_str(), path);
        }
    }
    ImageDisk::detach();
    ImageDisk::attach(image_);
    ASSERT_EQ(f_mount(&other, "0:", 1), FR_OK);
    ASSERT_EQ(f_mount(&fs_, "1:", 1), FR_OK);
    for(int round = 0; round < 3; round++) {
        for(const char* volume : {"0:", "1:"}) {
            std::string path = std::string(volume) + "/f" + std::to_string(round);
            EXPECT_EQ(read_file(path.c_str()), path);
        }
    }
    EXPECT_EQ(f_stat("0:/f9", nullptr), FR_NO_FILE);
    // Unregisters the local object before it goes out of scope, as the library holds its address.
    f_mount(nullptr, "0:", 0);
}

TEST_P(FatfsApi, FullVolume) {
    uint32_t before = free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&f, "1:/fill", FA_WRITE | FA_CREATE_NEW), FR_OK);
    std::vector<uint8_t> chunk(1 << 20, 0x5A);
    uint64_t total = 0;
    // Running out of room is no error code but a short count. Should the space be an exact
    // multiple of 1 MiB, the next write returns 0 bytes and ends the loop as well.
    while(true) {
        uint32_t bw = 0;
        ASSERT_EQ(f_write(&f, chunk.data(), uint32_t(chunk.size()), &bw), FR_OK);
        total += bw;
        if(bw < chunk.size())
            break;
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(), 0u);
    // The file got every cluster that was free, so creating its entry took none.
    EXPECT_EQ(total, uint64_t(before) * fs_.csize * 512);
    EXPECT_EQ(f_mkdir("1:/newdir"), FR_DENIED);
    ASSERT_EQ(f_unlink("1:/fill"), FR_OK);
    EXPECT_EQ(free_clusters(), before);
}

TEST_P(FatfsApi, VolumeFields) {
    EXPECT_EQ(fs_.fs_type, GetParam().type);
    // Cluster numbers start at 2, so n_fatent is two more than the number of clusters. The
    // partition has 63 MiB, and the bounds leave room for the FATs and reserved sectors.
    uint64_t total = uint64_t(fs_.n_fatent - 2) * fs_.csize * 512;
    EXPECT_GT(total, 55ull << 20);
    EXPECT_LE(total, 64ull << 20);
    if(GetParam().au) {
        EXPECT_EQ(fs_.csize * 512, GetParam().au);
    }
    uint32_t used = fs_.n_fatent - 2 - free_clusters(); // bitmap, up-case table, root
    if(GetParam().type == FS_EXFAT) {
        // The bitmap, the up-case table and the root take at least one cluster each. On FAT32 only
        // the root uses one, and on FAT16 the root lies outside the cluster area.
        EXPECT_GE(used, 3u);
        EXPECT_LE(used, 6u);
    } else {
        EXPECT_EQ(used, GetParam().type == FS_FAT32 ? 1u : 0u);
    }
}

TEST(FatfsLayout, CardLayoutPlacesBothPartitions) {
    CardLayoutPartition p[2];
    ASSERT_TRUE(card_layout_partitions(31116288, p));
    EXPECT_EQ(p[0].start, 2048u);
    EXPECT_EQ(p[0].count, 524288u);
    EXPECT_EQ(p[1].start, 2048u + 524288u);
    EXPECT_EQ(p[1].count, 31116288u - 2048u - 524288u);
    uint32_t szt[4];
    card_layout_fdisk_sizes(31116288, szt);
    // This is 31116288 - 524288, which leaves out the 2048 sectors before partition 1. It is thus
    // 2048 more than p[1].count, and f_fdisk cuts the excess at the end of the card.
    EXPECT_EQ(szt[0], 524288u);
    EXPECT_EQ(szt[1], 30592000u);
    EXPECT_FALSE(card_layout_partitions(524288, p));
}

TEST(FatfsLayout, FdiskPercentagesAndClipping) {
    uint32_t start[4], count[4];
    uint32_t szt[4] = {50, 50, 0, 0};
    ASSERT_EQ(f_fdisk_layout(1000000, szt, start, count), 2u);
    EXPECT_EQ(start[0], 2048u);
    EXPECT_EQ(count[0], 500000u);
    EXPECT_EQ(start[1] % 2048, 0u);
    // Partition 1 ends at 502048, which is no multiple of 2048, so partition 2 can start at 503808
    // at the earliest and gets less than its 500000 sectors.
    EXPECT_EQ(start[1] + count[1], 1000000u); // cut at the end
}

TEST(FatfsMount, NoDriverOrVolume) {
    FATFS fs;
    FILINFO fi;
    // The order matters: before any f_mount the volume is unknown, hence FR_NOT_ENABLED. Once an
    // object is given, the missing driver is what fails.
    EXPECT_EQ(f_stat("0:/x", &fi), FR_NOT_ENABLED);
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_NOT_READY); // no driver registered
    EXPECT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    EXPECT_EQ(f_mount(&fs, "7:", 0), FR_INVALID_DRIVE);
}

} // namespace
