/*
 * Backs FatFs with an image file and gives its tests the means to build, fill and check volumes.
 * ImageDisk::attach opens the image and links one driver twice, so drives 0: and 1: both reach the
 * same file descriptor; detach undoes this and resets the hooks and counters. Around it, host
 * tools partition, loop-mount and copy images. File trees are held as a map from path to content,
 * where a path ending in a slash is a directory, so a tree written one way can be compared with
 * one read another way. A separate checker compares an exFAT allocation bitmap with the clusters
 * that are really in use.
 */
#include "fatfs_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fatfs_test {

// Returning true makes the request fail. The hook is asked after the range check and before
// anything is transferred or counted, so a test can fail chosen sectors.
std::function<bool(uint32_t, uint32_t, const uint8_t*)> ImageDisk::fail_write;
std::function<bool(uint32_t, uint32_t)> ImageDisk::fail_read;
bool ImageDisk::not_initialised;
uint32_t ImageDisk::block_size = 1;
// These count requests, not sectors, and leave out those refused by the range check or a hook.
uint64_t ImageDisk::reads;
uint64_t ImageDisk::writes;
uint64_t ImageDisk::multi_sector_writes;

namespace {

// -1 means that no image is attached, and every driver function then refuses to work.
int g_fd = -1;
uint64_t g_sectors;
// The drive number is ignored, since both drives share the one image.
DSTATUS d_init(uint8_t) {
    return (g_fd < 0 || ImageDisk::not_initialised) ? STA_NOINIT : 0;
}
DSTATUS d_status(uint8_t l) {
    return d_init(l);
}

DRESULT d_read(uint8_t, uint8_t* buff, LBA_t sector, uint32_t count) {
    // The sum is made in 64 bits so that a sector near the top of a 32-bit range cannot wrap round
    // and pass the check.
    if(g_fd < 0 || sector + uint64_t(count) > g_sectors)
        return RES_ERROR;
    if(ImageDisk::fail_read && ImageDisk::fail_read(sector, count))
        return RES_ERROR;
    ImageDisk::reads++;
    size_t len = size_t(count) * 512;
    // A short transfer counts as an error too. The offset is widened before the multiplication, so
    // images over 4 GiB are addressed correctly.
    return pread(g_fd, buff, len, off_t(sector) * 512) == ssize_t(len) ? RES_OK : RES_ERROR;
}

DRESULT d_write(uint8_t, const uint8_t* buff, LBA_t sector, uint32_t count) {
    if(g_fd < 0 || sector + uint64_t(count) > g_sectors)
        return RES_ERROR;
    if(ImageDisk::fail_write && ImageDisk::fail_write(sector, count, buff))
        return RES_ERROR;
    ImageDisk::writes++;
    if(count > 1)
        ImageDisk::multi_sector_writes++;
    size_t len = size_t(count) * 512;
    return pwrite(g_fd, buff, len, off_t(sector) * 512) == ssize_t(len) ? RES_OK : RES_ERROR;
}

DRESULT d_ioctl(uint8_t, uint8_t cmd, void* buff) {
    if(g_fd < 0 || ImageDisk::not_initialised)
        return RES_NOTRDY;
    // Built anew on each call, so a test can change block_size after attaching.
    const FatfsDiskGeometry geometry = {uint32_t(g_sectors), 512, ImageDisk::block_size};
    return fatfs_disk_ioctl_answer(&geometry, cmd, buff);
}

const FatfsDiskDriver kDriver = {d_init, d_status, d_read, d_write, d_ioctl};

} // namespace

void ImageDisk::attach(const std::string& path) {
    // Closes an image left from before and puts the hooks and counters back, so set hooks after
    // attaching, not before.
    detach();
    g_fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(g_fd, 0) << path;
    struct stat st {};
    fstat(g_fd, &st);
    // A partial sector at the end is left out: 1300 bytes give 2 sectors.
    g_sectors = uint64_t(st.st_size) / 512;
    char prefix[4];
    // Linking the same driver again gives the next drive, which lets a test use two drives on one
    // image. A failed ASSERT returns from attach only, and the caller goes on.
    ASSERT_EQ(fatfs_link_driver(&kDriver, prefix, 0), 0);
    ASSERT_STREQ(prefix, "0:/");
    ASSERT_EQ(fatfs_link_driver(&kDriver, prefix, 0), 0);
    ASSERT_STREQ(prefix, "1:/");
    ASSERT_EQ(fatfs_link_driver(&kDriver, prefix, 0), 1); // at most two
}

void ImageDisk::detach() {
    // The volumes are unregistered while their drivers are still linked, and the file is closed
    // last, so FatFs keeps no mount on a closed image.
    f_mount(nullptr, "0:", 0);
    f_mount(nullptr, "1:", 0);
    fatfs_unlink_all_drivers();
    if(g_fd >= 0)
        close(g_fd);
    g_fd = -1;
    fail_write = nullptr;
    fail_read = nullptr;
    not_initialised = false;
    block_size = 1;
    reads = writes = multi_sector_writes = 0;
}

namespace {

// The process number keeps test programs that run in parallel out of each other's files.
std::string process_temp_root() {
    return (fs::temp_directory_path() / ("fatfs_test_" + std::to_string(getpid()))).string();
}

// Removes this process's images when the tests end.
struct TempCleanup : testing::Environment {
    // With an error code, a failed removal does not throw at the end of the run.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(process_temp_root(), ec);
    }
};
// Runs before main as a static initialiser; GoogleTest takes ownership of the object and deletes
// it.
const auto* g_cleanup = testing::AddGlobalTestEnvironment(new TempCleanup);

} // namespace

// Must be called from within a running test, as the directory is named after it. A test
// Suite/0.Name gets Suite_0_Name, since slashes in parameterised names would otherwise make
// subdirectories.
std::string temp_dir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for(char& ch : name) {
        if(!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    (void)g_cleanup;
    fs::path dir = fs::path(process_temp_root()) / name;
    // Empties what an earlier call in the same test left behind, so call it once and keep the
    // result.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

void make_image(const std::string& path, uint64_t size, const std::vector<std::string>& parts) {
    // Removing the old file first makes the resized one read as zeros throughout, with nothing
    // left from an earlier image.
    fs::remove(path);
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, size);
    if(parts.empty())
        return;
    std::string script;
    for(const auto& p : parts)
        script += p + "\n";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before sfdisk reads it.
    std::ofstream(path + ".sfdisk") << script;
    ToolRun c = run_tool("sfdisk -q --no-reread --no-tell-kernel " + path + " < " + path + ".sfdisk");
    ASSERT_EQ(c.status, 0) << c.output;
}

std::vector<Partition> partitions(const std::string& image) {
    std::vector<Partition> out;
    ToolRun c = run_tool("sfdisk -d " + image);
    std::istringstream in(c.output);
    std::string line;
    while(std::getline(in, line)) {
        // Only partition lines have this text; the header lines of the dump are skipped.
        if(line.find(" : start=") == std::string::npos)
            continue;
        Partition p{};
        sscanf(line.c_str() + line.find("start=") + 6, "%lu", &p.start);
        sscanf(line.c_str() + line.find("size=") + 5, "%lu", &p.size);
        size_t t = line.find("type=");
        // The type ends at a comma, a space or the end of the line. From "start= 2048, size= 4096,
        // type=7" the three values are 2048, 4096 and "7", the first two in sectors.
        p.type = line.substr(t + 5, line.find_first_of(", ", t + 5) - t - 5);
        out.push_back(p);
    }
    return out;
}

void extract_partition(const std::string& image, int index, const std::string& out) {
    auto parts = partitions(image);
    // The index counts from 0 in the order of the dump. As size_t a negative index becomes huge
    // and fails here too.
    ASSERT_LT(size_t(index), parts.size());
    ToolRun c = run_tool(
        "dd if=" + image + " of=" + out + " bs=512 skip=" + std::to_string(parts[index].start) +
        " count=" + std::to_string(parts[index].size) + " conv=sparse status=none"
    );
    ASSERT_EQ(c.status, 0) << c.output;
}

void put_back_partition(const std::string& image, int index, const std::string& in) {
    auto parts = partitions(image);
    ASSERT_LT(size_t(index), parts.size());
    // notrunc keeps the part of the image that follows the partition; dd would otherwise cut the
    // file off.
    ToolRun c = run_tool(
        "dd if=" + in + " of=" + image + " bs=512 seek=" + std::to_string(parts[index].start) +
        " conv=notrunc,sparse status=none"
    );
    ASSERT_EQ(c.status, 0) << c.output;
}

// Tries up to five times, 100 ms apart. If all fail, dev stays empty, which FuseMount and the
// destructor take as having no device.
Loop::Loop(const std::string& file, uint64_t offset, uint64_t size) {
    for(int attempt = 0; attempt < 5 && dev.empty(); attempt++) { // parallel tests race for free devices
        ToolRun c = run_tool(
            "losetup -f --show -o " + std::to_string(offset) + " --sizelimit " + std::to_string(size) + " " + file
        );
        if(c.status == 0)
            dev = c.output.substr(0, c.output.find('\n'));
        else
            usleep(100000);
    }
}

Loop::~Loop() {
    if(!dev.empty())
        run_tool("losetup -d " + dev);
}

FuseMount::FuseMount(const std::string& dev, bool read_only) {
    // Without a device, access to FUSE or the mount tool, ok is left as it was and nothing is
    // mounted, so callers have to look at ok.
    if(dev.empty() || access("/dev/fuse", R_OK | W_OK) != 0 || !have_tool("mount.exfat-fuse"))
        return;
    char tmpl[] = "/tmp/fatfs_mnt_XXXXXX";
    if(!mkdtemp(tmpl))
        return;
    // Set before the mount is tried, so the destructor removes the directory even if mounting
    // fails.
    dir = tmpl;
    ToolRun c = run_tool("mount.exfat-fuse " + std::string(read_only ? "-o ro " : "") + dev + " " + dir);
    ok = c.status == 0;
}

FuseMount::~FuseMount() {
    // The unmount has to come first, as a directory cannot be removed while it is a mount point.
    if(ok) {
        run_tool("fusermount -u " + dir + " || umount " + dir);
    }
    if(!dir.empty())
        fs::remove(dir);
}

Tree sample_tree() {
    Tree t;
    // The fixed seed gives the same bytes on every run, so failures can be repeated.
    std::mt19937 rng(1234);
    auto bytes = [&](size_t n) {
        std::string s(n, '\0');
        for(auto& ch : s)
            ch = char(rng());
        return s;
    };
    t["Empty Dir/"] = "";
    t["empty.txt"] = "";
    t["README.TXT"] = "read me\n";
    t["readme.md"] = "lower case short name\n";
    t["Mixed Case Name.Data"] = bytes(1000);
    // One byte more than a sector, so the last byte needs a sector of its own.
    t["UPPER.BIN"] = bytes(513);
    t["sub/"] = "";
    t["sub/large.bin"] = bytes(1536 * 1024 + 77);
    t["sub/caf\xC3\xA9 \xE2\x82\xAC.txt"] = "unicode name\n"; // "café €.txt"
    t["sub/a.b.c.d"] = "dots\n";
    // Six long names that share their beginning, so on FAT their short names collide and have to
    // be told apart by number.
    t["sub/same prefix long name 1.txt"] = "one";
    t["sub/same prefix long name 2.txt"] = "two";
    t["sub/same prefix long name 3.txt"] = "three";
    t["sub/same prefix long name 4.txt"] = "four";
    t["sub/same prefix long name 5.txt"] = "five";
    t["sub/same prefix long name 6.txt"] = "six";
    std::string deep;
    for(int i = 0; i < 8; i++) {
        deep += "level" + std::to_string(i) + "/";
        // Each level gets its own entry, because write_volume_tree makes no missing parents.
        t[deep] = "";
    }
    t[deep + "deep file.txt"] = "deep\n";
    // 251 characters and ".txt" make 255, the longest name allowed.
    std::string longname(255 - 4, 'n');
    longname[0] = 'L';
    t["sub/" + longname + ".txt"] = "longest name\n";
    t["many/"] = "";
    // On FAT each of these names takes at least three 32-byte entries, so 150 of them need 14400
    // bytes and the directory spreads over many sectors. The sizes run from 0 to 5513 bytes.
    for(int i = 0; i < 150; i++) {
        t["many/entry number " + std::to_string(i) + ".txt"] = bytes(size_t(i) * 37);
    }
    return t;
}

void write_local_tree(const std::string& root, const Tree& tree) {
    for(const auto& [path, content] : tree) {
        fs::path p = fs::path(root) / path;
        if(path.back() == '/') {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << content;
        }
    }
}

Tree read_local_tree(const std::string& root) {
    Tree t;
    for(auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Relative paths, with a slash added for directories, give the same keys as sample_tree.
        std::string rel = fs::relative(it->path(), root).string();
        if(it->is_directory()) {
            t[rel + "/"] = "";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            t[rel] = ss.str();
        }
    }
    return t;
}

namespace {

void read_volume_dir(const std::string& path, const std::string& rel, Tree& t) {
    DIR d;
    ASSERT_EQ(f_opendir(&d, path.c_str()), FR_OK) << path;
    std::vector<FILINFO> entries;
    while(true) {
        FILINFO fi;
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK) << path;
        if(!fi.fname[0])
            break;
        entries.push_back(fi);
    }
    ASSERT_EQ(f_closedir(&d), FR_OK);
    // The listing is complete and the directory closed before any entry is opened, so the
    // recursion holds one directory open at a time.
    for(const auto& fi : entries) {
        std::string child = path + "/" + fi.fname;
        std::string crel = rel + fi.fname;
        // Catches a directory that returns the same name twice, which the map would otherwise
        // hide.
        ASSERT_EQ(t.count(crel + (fi.fattrib & AM_DIR ? "/" : "")), 0u) << "returned twice: " << crel;
        if(fi.fattrib & AM_DIR) {
            t[crel + "/"] = "";
            read_volume_dir(child, crel + "/", t);
        } else {
            FIL f;
            ASSERT_EQ(f_open(&f, child.c_str(), FA_READ), FR_OK) << child;
            ASSERT_EQ(f_size(&f), fi.fsize);
            std::string data(fi.fsize, '\0');
            uint32_t br = 0;
            // An empty file is not read; br stays 0 and still matches the size.
            if(fi.fsize) {
                ASSERT_EQ(f_read(&f, data.data(), uint32_t(fi.fsize), &br), FR_OK);
            }
            ASSERT_EQ(br, fi.fsize) << child;
            ASSERT_TRUE(f_eof(&f));
            ASSERT_EQ(f_close(&f), FR_OK);
            t[crel] = data;
        }
    }
}

} // namespace

Tree read_volume_tree(const std::string& path) {
    Tree t;
    read_volume_dir(path, "", t);
    return t;
}

void write_volume_tree(const std::string& root, const Tree& tree) {
    // Relies on the tree giving a directory before its content, since f_mkdir makes one level
    // only.
    for(const auto& [path, content] : tree) {
        std::string p = root + "/" + path;
        if(path.back() == '/') {
            p.pop_back();
            ASSERT_EQ(f_mkdir(p.c_str()), FR_OK) << p;
        } else {
            FIL f;
            ASSERT_EQ(f_open(&f, p.c_str(), FA_WRITE | FA_CREATE_NEW), FR_OK) << p;
            uint32_t bw = 0;
            // Uneven pieces: partial sectors, whole sectors and whole clusters.
            size_t off = 0, piece = 700;
            while(off < content.size()) {
                size_t n = std::min(piece, content.size() - off);
                ASSERT_EQ(f_write(&f, content.data() + off, uint32_t(n), &bw), FR_OK) << p;
                ASSERT_EQ(bw, n);
                off += n;
                // The sizes go 700, 2101, 6304, 18913 and so on, wrapping below 300000. The added
                // 1 keeps the piece from becoming 0, which would make the loop endless.
                piece = piece * 3 % 300000 + 1;
            }
            ASSERT_EQ(f_close(&f), FR_OK) << p;
        }
    }
}

FRESULT format(const char* vol, uint8_t opt, uint32_t au, uint32_t len) {
    std::vector<uint8_t> work(len);
    return f_mkfs(vol, opt, au, work.data(), len);
}

namespace {

uint32_t le32(const uint8_t* p) {
    // The top byte is cast before the shift, because as an int a value of 0x80 or more would run
    // into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | uint64_t(le32(p + 4)) << 32;
}

} // namespace

// Gives an owner count to every cluster reached from the root directory, then compares the counts
// with the bitmap. An empty string means that both agree. It reads the raw file, so the volume has
// to be unmounted or flushed first.
std::string exfat_bitmap_problems(const std::string& volume_file) {
    std::vector<uint8_t> img(fs::file_size(volume_file));
    std::ifstream in(volume_file, std::ios::binary);
    in.read(reinterpret_cast<char*>(img.data()), std::streamsize(img.size()));
    if(img.size() < 512)
        return "image too small";
    const uint8_t* b = img.data();
    uint32_t fat_off = le32(b + 80), heap = le32(b + 88), ncl = le32(b + 92), root = le32(b + 96);
    // The boot sector holds the cluster size as a power of two in sectors: 3 gives 512 << 3 = 4096
    // bytes.
    uint32_t bcs = 512u << b[109];
    // Cluster numbers start at 2, so cluster 2 is the first one in the heap.
    auto cl = [&](uint32_t c) { return img.data() + uint64_t(heap) * 512 + uint64_t(c - 2) * bcs; };
    auto fat = [&](uint32_t c) { return le32(img.data() + uint64_t(fat_off) * 512 + uint64_t(c) * 4); };
    std::vector<int> owner(ncl + 2, 0);
    std::ostringstream problems;
    // Lists the clusters of one object. The root has no stored length and is followed to the end
    // of its chain; others stop after the clusters their length needs, so 5000 bytes at 4096 each
    // give 2. A number out of range ends the list, and the limit on its size stops a chain that
    // loops.
    auto chain = [&](uint32_t first, uint64_t bytes, bool nofat, bool follow_to_end) {
        std::vector<uint32_t> out;
        if(!first)
            return out;
        uint64_t n = (bytes + bcs - 1) / bcs;
        uint32_t c = first;
        for(uint64_t i = 0; (follow_to_end || i < n) && c >= 2 && c < ncl + 2 && out.size() <= ncl; i++) {
            out.push_back(c);
            // Without a FAT chain the clusters lie one after another, and the out-of-range value
            // ends the loop after the last.
            c = nofat ? (i + 1 < n ? c + 1 : 0xFFFFFFFF) : fat(c);
        }
        return out;
    };
    auto mark = [&](const std::vector<uint32_t>& cs, const std::string& what) {
        for(uint32_t c : cs) {
            if(owner[c]++)
                problems << "cluster " << c << " used twice (" << what << ")\n";
        }
    };
    std::function<void(std::vector<uint32_t>, const std::string&)> walk = [&](std::vector<uint32_t> clusters,
                                                                              const std::string& name) {
        std::vector<uint8_t> data;
        // Joining the clusters first lets an entry set run across a cluster boundary.
        for(uint32_t c : clusters)
            data.insert(data.end(), cl(c), cl(c) + bcs);
        // Steps by one entry but asks for room for two, since a file entry also reads the one
        // after it.
        for(size_t o = 0; o + 64 <= data.size(); o += 32) {
            const uint8_t* e = data.data() + o;
            if(e[0] == 0)
                return;
            // The allocation bitmap and the up-case table own clusters without being files.
            if(e[0] == 0x81 || e[0] == 0x82)
                mark(chain(le32(e + 20), le64(e + 24), false, false), "system");
            if(e[0] != 0x85)
                continue;
            const uint8_t* s = e + 32;
            // This flag says that the clusters are contiguous and that the FAT is not to be
            // consulted for them.
            bool nofat = s[1] & 2;
            auto cs = chain(le32(s + 20), le64(s + 24), nofat, false);
            std::string child = name + "/@" + std::to_string(o);
            mark(cs, child);
            // The directory attribute: its clusters hold further entries, so they are walked as
            // well.
            if(le32(e + 4) & 0x10)
                walk(cs, child);
        }
    };
    auto root_chain = chain(root, 0, false, true);
    mark(root_chain, "root");
    walk(root_chain, "");
    // Bitmap.
    const uint8_t* bm = nullptr;
    for(uint32_t o = 0; o < bcs; o += 32) {
        const uint8_t* e = cl(root) + o;
        if(e[0] == 0x81)
            bm = cl(le32(e + 20));
    }
    if(!bm)
        return "no bitmap";
    uint32_t leaks = 0, missing = 0;
    for(uint32_t c = 2; c < ncl + 2; c++) {
        // One bit for each cluster from 2 on, lowest bit first: cluster 10 is bit 0 of byte 1.
        bool set = (bm[(c - 2) / 8] >> ((c - 2) % 8)) & 1;
        if(set && !owner[c])
            leaks++;
        if(!set && owner[c])
            missing++;
    }
    if(leaks)
        problems << leaks << " clusters marked used but owned by nothing\n";
    if(missing)
        problems << missing << " clusters in use but marked free\n";
    return problems.str();
}

} // namespace fatfs_test
