// Drive 'C' over storage: drive letters, open modes, seek and tell, reads
// through the read cache, writes, directory listing and which image files
// the decoder takes from it.
#include "addons_fixture.h"

#include <set>

using namespace lvgl_addons_test;

namespace {

const char* const kDigits = "0123456789";

std::string read_all(lv_fs_file_t* file, uint32_t max = 64) {
    std::string out(max, '\0');
    uint32_t got = 0;
    EXPECT_EQ(lv_fs_read(file, out.data(), max, &got), LV_FS_RES_OK);
    out.resize(got);
    return out;
}

struct DriveCase {
    const char* path;
    lv_fs_res_t result;
    const char* log; // a line expected in the library's log, or ""
};

// "C:" selects the storage drive, a plain path reaches it unchanged, other
// letters have no driver and a missing file does not open.
TEST(LvStorageFs, DriveLettersAndPlainPaths) {
    const DriveCase cases[] = {
        {"C:/ext/digits.txt", LV_FS_RES_OK, ""},
        {"/ext/digits.txt", LV_FS_RES_OK, ""},
        {"D:/ext/digits.txt", LV_FS_RES_NOT_EX, "no driver for drive 'D'"},
        {"A:/ext/digits.txt", LV_FS_RES_NOT_EX, "no driver for drive 'A'"},
        {"/ext/missing.txt", LV_FS_RES_NOT_EX, ""},
    };
    run_with_gfx([&](Storage* storage) {
        storage_test::write_file(storage, "/ext/digits.txt", kDigits);
        for(const DriveCase& c : cases) {
            SCOPED_TRACE(c.path);
            gfx_lines.clear();
            lv_fs_file_t file;
            ASSERT_EQ(lv_fs_open(&file, c.path, LV_FS_MODE_RD), c.result);
            if(c.result == LV_FS_RES_OK) {
                EXPECT_EQ(read_all(&file), kDigits);
                EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
            }
            if(*c.log != '\0') {
                EXPECT_TRUE(any_line_has(c.log));
            }
        }
        EXPECT_EQ(lv_fs_get_drv('C')->cache_size, LV_STORAGE_FS_CACHE_SIZE);
    });
}

struct SeekCase {
    uint32_t pos;
    lv_fs_whence_t whence;
    uint32_t expected; // position afterwards
};

// From a position of 4 in a 10-byte file; from the end by more than the
// size lands at the start.
TEST(LvStorageFs, SeekAndTell) {
    const SeekCase cases[] = {
        {0, LV_FS_SEEK_SET, 0},
        {7, LV_FS_SEEK_SET, 7},
        {2, LV_FS_SEEK_CUR, 6},
        {0, LV_FS_SEEK_CUR, 4},
        {0, LV_FS_SEEK_END, 10},
        {3, LV_FS_SEEK_END, 7},
        {10, LV_FS_SEEK_END, 0},
        {11, LV_FS_SEEK_END, 0},
        {5000, LV_FS_SEEK_END, 0},
    };
    run_with_gfx([&](Storage* storage) {
        storage_test::write_file(storage, "/ext/digits.txt", kDigits);
        for(const SeekCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "pos " << c.pos << " whence " << c.whence);
            lv_fs_file_t file;
            ASSERT_EQ(lv_fs_open(&file, "/ext/digits.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
            ASSERT_EQ(lv_fs_seek(&file, 4, LV_FS_SEEK_SET), LV_FS_RES_OK);
            ASSERT_EQ(lv_fs_seek(&file, c.pos, c.whence), LV_FS_RES_OK);
            uint32_t pos = 99;
            EXPECT_EQ(lv_fs_tell(&file, &pos), LV_FS_RES_OK);
            EXPECT_EQ(pos, c.expected);
            EXPECT_EQ(read_all(&file), std::string(kDigits + c.expected));
            EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
        }
    });
}

// Reads at scattered positions of a file larger than two caches give the
// file's bytes.
TEST(LvStorageFs, ReadsThroughTheCacheMatchTheFile) {
    std::string content(3 * LV_STORAGE_FS_CACHE_SIZE + 123, '\0');
    for(size_t i = 0; i < content.size(); i++)
        content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const uint32_t starts[] = {0, 5000, 5119, 5120, 100, 15000, static_cast<uint32_t>(content.size()) - 10};
    run_with_gfx([&](Storage* storage) {
        storage_test::write_file(storage, "/ext/big.bin", content);
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "/ext/big.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        for(uint32_t start : starts) {
            SCOPED_TRACE(start);
            ASSERT_EQ(lv_fs_seek(&file, start, LV_FS_SEEK_SET), LV_FS_RES_OK);
            std::string got(300, '\0');
            uint32_t br = 0;
            ASSERT_EQ(lv_fs_read(&file, got.data(), 300, &br), LV_FS_RES_OK);
            got.resize(br);
            EXPECT_EQ(got, content.substr(start, 300));
        }
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    });
}

// Writing needs a write mode and an existing file; a read-only handle
// writes nothing, and a missing file is not created.
TEST(LvStorageFs, WritesGoToStorage) {
    run_with_gfx([&](Storage* storage) {
        storage_test::write_file(storage, "/ext/digits.txt", kDigits);
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "/ext/digits.txt", (lv_fs_mode_t)(LV_FS_MODE_RD | LV_FS_MODE_WR)), LV_FS_RES_OK);
        ASSERT_EQ(lv_fs_seek(&file, 2, LV_FS_SEEK_SET), LV_FS_RES_OK);
        uint32_t written = 0;
        EXPECT_EQ(lv_fs_write(&file, "ab", 2, &written), LV_FS_RES_OK);
        EXPECT_EQ(written, 2u);
        uint32_t pos = 0;
        EXPECT_EQ(lv_fs_tell(&file, &pos), LV_FS_RES_OK);
        EXPECT_EQ(pos, 4u);
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
        EXPECT_EQ(storage_test::read_file(storage, "/ext/digits.txt"), "01ab456789");

        ASSERT_EQ(lv_fs_open(&file, "/ext/digits.txt", LV_FS_MODE_RD), LV_FS_RES_OK);
        written = 99;
        EXPECT_EQ(lv_fs_write(&file, "zz", 2, &written), LV_FS_RES_OK);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
        EXPECT_EQ(storage_test::read_file(storage, "/ext/digits.txt"), "01ab456789");

        EXPECT_EQ(lv_fs_open(&file, "/ext/new.txt", LV_FS_MODE_WR), LV_FS_RES_NOT_EX);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/new.txt"));
    });
}

// A listing gives every entry's name once, then an empty name; a missing
// directory does not open.
TEST(LvStorageFs, DirectoryListing) {
    run_with_gfx([&](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/dir"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/dir/sub"));
        storage_test::write_file(storage, "/ext/dir/a.txt", "a");
        storage_test::write_file(storage, "/ext/dir/b.image", "b");
        lv_fs_dir_t dir;
        ASSERT_EQ(lv_fs_dir_open(&dir, "C:/ext/dir"), LV_FS_RES_OK);
        std::multiset<std::string> names;
        for(int i = 0; i < 10; i++) {
            char name[64] = "x";
            ASSERT_EQ(lv_fs_dir_read(&dir, name, sizeof(name)), LV_FS_RES_OK);
            if(name[0] == '\0')
                break;
            names.insert(name);
        }
        EXPECT_EQ(names, (std::multiset<std::string>{"a.txt", "b.image", "sub"}));
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_dir_open(&dir, "/ext/nowhere"), LV_FS_RES_OK);
    });
}

// The same 2 x 1 L8 image opens from a file named .image and is refused
// under the extension bin.
TEST(LvStorageFs, ImageFilesNeedTheImageExtension) {
    const std::string image("\x19\x03\x00\x00\x02\x00\x01\x00\x02\x00\x00\x00\x10\x20", 14);
    run_with_gfx([&](Storage* storage) {
        storage_test::write_file(storage, "/ext/pic.image", image);
        storage_test::write_file(storage, "/ext/pic.bin", image);
        lv_image_decoder_dsc_t dsc;
        ASSERT_EQ(lv_image_decoder_open(&dsc, "/ext/pic.image"), LV_RESULT_OK);
        EXPECT_EQ(dsc.header.w, 2u);
        lv_image_decoder_close(&dsc);
        gfx_lines.clear();
        EXPECT_EQ(lv_image_decoder_open(&dsc, "/ext/pic.bin"), LV_RESULT_INVALID);
        EXPECT_TRUE(any_line_has("No image decoder accepts /ext/pic.bin"));
    });
}

} // namespace
