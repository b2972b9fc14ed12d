// The drive registry and path routing, the seek rules of a file with and
// without the read cache, and the extension of a path; against an in-memory
// drive whose seek clamps to the file's size and counts SEEK_END back from
// the end, as the storage glue does.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lv_internal.h"
#include "runtime_fixture.h"
#include <gfx/lv_fs.h>

using namespace gfx_test;

namespace {

struct MemDrive {
    lv_fs_drv_t drv;
    std::map<std::string, std::string> files;
    std::vector<std::string> opened; // paths as the driver saw them
    int reads = 0;
    int seeks = 0;
};

struct MemFile {
    std::string* data;
    uint32_t pos;
};

MemDrive* drive_of(lv_fs_drv_t* drv) {
    return static_cast<MemDrive*>(drv->user_data);
}

void* mem_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t) {
    MemDrive* drive = drive_of(drv);
    drive->opened.push_back(path);
    auto it = drive->files.find(path);
    return it == drive->files.end() ? nullptr : new MemFile{&it->second, 0};
}

lv_fs_res_t mem_close(lv_fs_drv_t*, void* file) {
    delete static_cast<MemFile*>(file);
    return LV_FS_RES_OK;
}

lv_fs_res_t mem_read(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br) {
    drive_of(drv)->reads++;
    MemFile* f = static_cast<MemFile*>(file);
    *br = std::min<uint32_t>(btr, f->data->size() - f->pos);
    memcpy(buf, f->data->data() + f->pos, *br);
    f->pos += *br;
    return LV_FS_RES_OK;
}

lv_fs_res_t mem_write(lv_fs_drv_t*, void* file, const void* buf, uint32_t btw, uint32_t* bw) {
    MemFile* f = static_cast<MemFile*>(file);
    if(f->pos + btw > f->data->size())
        f->data->resize(f->pos + btw);
    memcpy(f->data->data() + f->pos, buf, btw);
    f->pos += btw;
    *bw = btw;
    return LV_FS_RES_OK;
}

lv_fs_res_t mem_seek(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence) {
    drive_of(drv)->seeks++;
    MemFile* f = static_cast<MemFile*>(file);
    uint64_t size = f->data->size();
    uint64_t target = whence == LV_FS_SEEK_SET   ? pos
                      : whence == LV_FS_SEEK_CUR ? f->pos + uint64_t(pos)
                      : pos <= size              ? size - pos
                                                 : 0;
    f->pos = static_cast<uint32_t>(std::min(target, size));
    return LV_FS_RES_OK;
}

lv_fs_res_t mem_tell(lv_fs_drv_t*, void* file, uint32_t* pos) {
    *pos = static_cast<MemFile*>(file)->pos;
    return LV_FS_RES_OK;
}

const char* const dir_entries[] = {"/sub", "a.bin", ""};

void* mem_dir_open(lv_fs_drv_t* drv, const char* path) {
    drive_of(drv)->opened.push_back(path);
    return new int(0);
}

lv_fs_res_t mem_dir_read(lv_fs_drv_t*, void* dir, char* fn, uint32_t fn_len) {
    int* next = static_cast<int*>(dir);
    snprintf(fn, fn_len, "%s", dir_entries[*next]);
    if(dir_entries[*next][0] != '\0')
        (*next)++;
    return LV_FS_RES_OK;
}

lv_fs_res_t mem_dir_close(lv_fs_drv_t*, void* dir) {
    delete static_cast<int*>(dir);
    return LV_FS_RES_OK;
}

void mem_drive_init(MemDrive* drive, char letter, uint32_t cache_size) {
    lv_fs_drv_init(&drive->drv);
    drive->drv.letter = letter;
    drive->drv.cache_size = cache_size;
    drive->drv.open_cb = mem_open;
    drive->drv.close_cb = mem_close;
    drive->drv.read_cb = mem_read;
    drive->drv.write_cb = mem_write;
    drive->drv.seek_cb = mem_seek;
    drive->drv.tell_cb = mem_tell;
    drive->drv.dir_open_cb = mem_dir_open;
    drive->drv.dir_read_cb = mem_dir_read;
    drive->drv.dir_close_cb = mem_dir_close;
    drive->drv.user_data = drive;
    lv_fs_drv_register(&drive->drv);
}

class GfxFsTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        lv_fs_core_init();
    }
    void TearDown() override {
        lv_fs_core_deinit();
        RuntimeTest::TearDown();
    }
};

TEST_F(GfxFsTest, PathsReachTheirDrive) {
    MemDrive c, s;
    mem_drive_init(&c, 'C', 0);
    mem_drive_init(&s, 'S', 0);
    lv_fs_drv_t bare;
    lv_fs_drv_init(&bare);
    bare.letter = 'N';
    lv_fs_drv_register(&bare);
    const struct {
        char default_letter;
        const char* path;
        lv_fs_res_t res;
        MemDrive* drive; // which driver saw the path, or none
        const char* driver_path;
    } cases[] = {
        {'C', "C:/fonts/a.font", LV_FS_RES_NOT_EX, &c, "/fonts/a.font"},
        {'C', "S:x.bin", LV_FS_RES_NOT_EX, &s, "x.bin"},
        {'C', "/ext/img.image", LV_FS_RES_NOT_EX, &c, "/ext/img.image"},
        {'C', "c:/x", LV_FS_RES_NOT_EX, &c, "c:/x"},
        {'C', "C:", LV_FS_RES_NOT_EX, &c, ""},
        {'S', "/ext/img.image", LV_FS_RES_NOT_EX, &s, "/ext/img.image"},
        {'C', "Q:/x", LV_FS_RES_NOT_EX, nullptr, nullptr},
        {'Q', "/x", LV_FS_RES_NOT_EX, nullptr, nullptr},
        {'C', "N:/x", LV_FS_RES_NOT_IMP, nullptr, nullptr},
    };
    for(const auto& k : cases) {
        c.opened.clear();
        s.opened.clear();
        log_lines.clear();
        lv_fs_set_default_letter(k.default_letter);
        lv_fs_file_t file;
        EXPECT_EQ(lv_fs_open(&file, k.path, LV_FS_MODE_RD), k.res) << k.path;
        for(MemDrive* d : {&c, &s}) {
            if(d == k.drive)
                EXPECT_EQ(d->opened, std::vector<std::string>{k.driver_path}) << k.path;
            else
                EXPECT_TRUE(d->opened.empty()) << k.path << " reached drive " << d->drv.letter;
        }
        if(k.drive == nullptr && k.res == LV_FS_RES_NOT_EX) {
            ASSERT_EQ(log_lines.size(), 1u) << k.path;
            EXPECT_EQ(log_lines[0].text, "[Warn] fs: no driver for drive 'Q'\n");
        }
    }
    EXPECT_EQ(lv_fs_get_drv('S'), &s.drv);
    EXPECT_EQ(lv_fs_get_drv('T'), nullptr);
    EXPECT_EQ(lv_fs_get_drv('s'), nullptr);
}

TEST_F(GfxFsTest, DeinitForgetsEveryDriver) {
    MemDrive c;
    mem_drive_init(&c, 'C', 0);
    c.files["/a"] = "x";
    lv_fs_core_deinit();
    lv_fs_file_t file;
    EXPECT_EQ(lv_fs_open(&file, "/a", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_TRUE(c.opened.empty());
}

enum Op { Read, Seek };

struct Step {
    Op op;
    uint32_t arg; // bytes to read, or the seek offset
    lv_fs_whence_t whence;
    const char* data; // what a read returns
    uint32_t pos;     // the position after the step
};

// One script of reads and seeks with the results a plain file gives.
const Step seek_script[] = {
    {Read, 3, LV_FS_SEEK_SET, "012", 3},
    {Read, 4, LV_FS_SEEK_SET, "3456", 7},
    {Seek, 2, LV_FS_SEEK_SET, nullptr, 2},
    {Read, 5, LV_FS_SEEK_SET, "23456", 7},
    {Seek, 6, LV_FS_SEEK_CUR, nullptr, 13},
    {Read, 10, LV_FS_SEEK_SET, "DEFGHIJ", 20},
    {Read, 4, LV_FS_SEEK_SET, "", 20},
    {Seek, 6, LV_FS_SEEK_SET, nullptr, 6},
    {Read, 4, LV_FS_SEEK_SET, "6789", 10},
    {Seek, 0, LV_FS_SEEK_END, nullptr, 20},
    {Seek, 4, LV_FS_SEEK_END, nullptr, 16},
    {Read, 3, LV_FS_SEEK_SET, "GHI", 19},
    {Seek, 2, LV_FS_SEEK_END, nullptr, 18},
    {Read, 1, LV_FS_SEEK_SET, "I", 19},
    {Seek, 18, LV_FS_SEEK_SET, nullptr, 18},
    {Read, 5, LV_FS_SEEK_SET, "IJ", 20},
    {Seek, 30, LV_FS_SEEK_SET, nullptr, 20},
    {Seek, 0, LV_FS_SEEK_SET, nullptr, 0},
    {Read, 20, LV_FS_SEEK_SET, "0123456789ABCDEFGHIJ", 20},
    {Seek, 9, LV_FS_SEEK_SET, nullptr, 9},
    {Read, 1, LV_FS_SEEK_SET, "9", 10},
    {Read, 1, LV_FS_SEEK_SET, "A", 11},
    {Seek, 0, LV_FS_SEEK_CUR, nullptr, 11},
    {Read, 2, LV_FS_SEEK_SET, "BC", 13},
};

TEST_F(GfxFsTest, CachedFileBehavesLikeAPlainOne) {
    for(uint32_t cache_size : {0u, 1u, 3u, 8u, 64u}) {
        MemDrive c;
        mem_drive_init(&c, 'C', cache_size);
        c.files["/f"] = "0123456789ABCDEFGHIJ";
        lv_fs_file_t file;
        ASSERT_EQ(lv_fs_open(&file, "/f", LV_FS_MODE_RD), LV_FS_RES_OK);
        EXPECT_EQ(file.cache != nullptr, cache_size > 0);
        for(size_t i = 0; i < std::size(seek_script); i++) {
            const Step& step = seek_script[i];
            if(step.op == Read) {
                char buf[32] = {};
                uint32_t br = 99;
                ASSERT_EQ(lv_fs_read(&file, buf, step.arg, &br), LV_FS_RES_OK);
                EXPECT_EQ(std::string(buf, br), step.data) << "cache " << cache_size << " step " << i;
            } else {
                ASSERT_EQ(lv_fs_seek(&file, step.arg, step.whence), LV_FS_RES_OK);
            }
            uint32_t pos = 99;
            ASSERT_EQ(lv_fs_tell(&file, &pos), LV_FS_RES_OK);
            EXPECT_EQ(pos, step.pos) << "cache " << cache_size << " step " << i;
        }
        EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    }
}

TEST_F(GfxFsTest, CacheServesSmallReadsAndSeeksWithinIt) {
    MemDrive c;
    mem_drive_init(&c, 'C', 8);
    c.files["/f"] = "0123456789ABCDEFGHIJ";
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/f", LV_FS_MODE_RD), LV_FS_RES_OK);
    std::string got;
    for(int i = 0; i < 8; i++) {
        char ch;
        ASSERT_EQ(lv_fs_read(&file, &ch, 1, nullptr), LV_FS_RES_OK);
        got += ch;
    }
    ASSERT_EQ(lv_fs_seek(&file, 2, LV_FS_SEEK_SET), LV_FS_RES_OK);
    ASSERT_EQ(lv_fs_seek(&file, 3, LV_FS_SEEK_CUR), LV_FS_RES_OK);
    char ch;
    ASSERT_EQ(lv_fs_read(&file, &ch, 1, nullptr), LV_FS_RES_OK);
    EXPECT_EQ(got + ch, "012345675");
    EXPECT_EQ(c.reads, 1) << "one fill serves every byte of the first eight";
    int seeks_before_close = c.seeks;
    EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    EXPECT_EQ(seeks_before_close, 1) << "only the fill positions the driver";
}

TEST_F(GfxFsTest, WriteThroughACachedFileIsReadBack) {
    MemDrive c;
    mem_drive_init(&c, 'C', 8);
    c.files["/f"] = "0123456789";
    lv_fs_file_t file;
    ASSERT_EQ(lv_fs_open(&file, "/f", static_cast<lv_fs_mode_t>(LV_FS_MODE_RD | LV_FS_MODE_WR)), LV_FS_RES_OK);
    char buf[8] = {};
    ASSERT_EQ(lv_fs_read(&file, buf, 4, nullptr), LV_FS_RES_OK);
    ASSERT_EQ(lv_fs_seek(&file, 1, LV_FS_SEEK_SET), LV_FS_RES_OK);
    uint32_t bw = 0;
    ASSERT_EQ(lv_fs_write(&file, "xy", 2, &bw), LV_FS_RES_OK);
    EXPECT_EQ(bw, 2u);
    uint32_t pos = 0;
    ASSERT_EQ(lv_fs_tell(&file, &pos), LV_FS_RES_OK);
    EXPECT_EQ(pos, 3u);
    ASSERT_EQ(lv_fs_seek(&file, 0, LV_FS_SEEK_SET), LV_FS_RES_OK);
    uint32_t br = 0;
    ASSERT_EQ(lv_fs_read(&file, buf, 5, &br), LV_FS_RES_OK);
    EXPECT_EQ(std::string(buf, br), "0xy34");
    EXPECT_EQ(lv_fs_close(&file), LV_FS_RES_OK);
    EXPECT_EQ(c.files["/f"], "0xy3456789");
}

TEST_F(GfxFsTest, DirectoryCallsPassThrough) {
    MemDrive s;
    mem_drive_init(&s, 'S', 0);
    lv_fs_dir_t dir;
    ASSERT_EQ(lv_fs_dir_open(&dir, "S:/img"), LV_FS_RES_OK);
    EXPECT_EQ(s.opened, std::vector<std::string>{"/img"});
    std::vector<std::string> names;
    char fn[16];
    do {
        ASSERT_EQ(lv_fs_dir_read(&dir, fn, sizeof(fn)), LV_FS_RES_OK);
        names.push_back(fn);
    } while(fn[0] != '\0');
    EXPECT_EQ(names, (std::vector<std::string>{"/sub", "a.bin", ""}));
    EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
    EXPECT_EQ(lv_fs_dir_open(&dir, "Q:/img"), LV_FS_RES_NOT_EX);
}

TEST(GfxFsExt, TextAfterTheLastDotOfTheName) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"C:/fonts/a.font", "font"},
        {"/x/archive.tar.gz", "gz"},
        {"/x/noext", ""},
        {"/dir.d/file", ""},
        {"file.", ""},
        {"", ""},
    };
    for(const auto& c : cases)
        EXPECT_STREQ(lv_fs_get_ext(c.path), c.ext) << c.path;
}

} // namespace
