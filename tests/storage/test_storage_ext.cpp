// The card back-end on the simulated SD card: the start-up policy and its
// log lines, repartitioning, formatting one volume step by step,
// information, SD errors and a card leaving the slot and coming back,
// checked against the real exFAT/FAT and partition tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "storage_i.h"
#include "storage_test_support.h"
#include "tool_run.h"
#include "vorn_scenario.h"
#include <fatfs/fatfs.h>
#include <sim/sd_card.h>
#include <storage/storage_message.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>
#include <vorn_hal_sdmmc.h>

using namespace storage_test;

namespace {

// Card sizes and partition bounds here are counted in 512-byte sectors, so one MiB is 2048 of
// them: 64 * kMiB is 131072 sectors, and 600 * kMiB is 1228800. Anything handed to pread, lseek or
// ftruncate has to be multiplied by 512 first.
constexpr uint32_t kMiB = 2048; // sectors
// The size the first partition must have: 524288 sectors of 512 bytes are 268435456 bytes, or 256
// MiB. The partition tests also derive the start of the second partition from it.
constexpr uint32_t kBackupSectors = 524288;

// A card image file, removed at the end of the test.
struct CardImage {
    // Holds the process id, so test processes running side by side do not share an image. Other
    // files are named by appending to this path; the destructor removes just the image, so whoever
    // creates such a file unlinks it.
    std::string path;

    explicit CardImage(const std::string& name)
        : path(testing::TempDir() + "storage_ext_" + name + "_" + std::to_string(getpid()) + ".img") {
        // A leftover image under the same name must not survive: a test that never creates its
        // image counts on the path being absent, which the simulator treats as an empty slot.
        unlink(path.c_str());
    }
    ~CardImage() {
        unlink(path.c_str());
    }
    // A sparse all-zero image.
    void make_blank(uint64_t sectors) const {
        // O_TRUNC empties the file before ftruncate grows it again, so the whole length is one
        // hole that reads as zeros and takes no disk blocks. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors * 512)), 0);
        close(fd);
    }
    // Reads by byte offset, not by sector. EXPECT is used since ASSERT cannot return from a
    // function with a result; after a short read the test is marked failed and the unread tail of
    // the buffer stays zero.
    std::vector<uint8_t> read(uint64_t offset, size_t size) const {
        std::vector<uint8_t> data(size);
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, data.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
        close(fd);
        return data;
    }
    // Offsets of data extents (the image is sparse).
    std::vector<std::pair<off_t, off_t>> extents() const {
        // Walks the file by alternating SEEK_DATA and SEEK_HOLE, giving half-open byte ranges
        // [data, hole). The ranges follow the host file system's block size, so they may be wider
        // than what was written, and a host without hole support reports the whole file as one
        // range.
        std::vector<std::pair<off_t, off_t>> result;
        int fd = open(path.c_str(), O_RDONLY);
        off_t end = lseek(fd, 0, SEEK_END);
        for(off_t pos = 0; pos < end;) {
            off_t data = lseek(fd, pos, SEEK_DATA);
            // With no data after pos, lseek fails with ENXIO. That is the normal end for an image
            // with a trailing hole, and an entirely blank image returns an empty list this way.
            if(data < 0) {
                break;
            }
            // The end of a file counts as a hole, so data running up to the last byte still gets
            // an end. The hole lies beyond data, which guarantees that the loop advances.
            off_t hole = lseek(fd, data, SEEK_HOLE);
            result.push_back({data, hole});
            pos = hole;
        }
        close(fd);
        return result;
    }
    // Copies `count` sectors from `start` into a sparse file of their own.
    std::string extract(uint32_t start, uint32_t count, const std::string& suffix) const {
        // The extracted file belongs to the caller, who has to unlink it. The tools that check a
        // single volume want it to begin at byte 0, which is why a partition is copied out of the
        // card image.
        std::string out = path + "." + suffix;
        int in = open(path.c_str(), O_RDONLY);
        int fd = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // Setting the full length first means the copy loop can skip holes: what it does not write
        // reads back as zeros, and a partition of many gigabytes costs only its used blocks.
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(count) * 512), 0);
        const off_t begin = static_cast<off_t>(start) * 512, end = begin + static_cast<off_t>(count) * 512;
        std::vector<char> buffer(1 << 20);
        for(auto [data, hole] : extents()) {
            // Clips each extent to the partition. With start 2048, begin is 1048576; an extent [0,
            // 2097152) is then copied from 1048576 on, landing at offset 0 of the output. An
            // extent wholly outside gives an upper bound at or below pos and is passed over.
            for(off_t pos = std::max(data, begin); pos < std::min(hole, end);) {
                // At most 1 MiB per round, the size of the buffer; the last round of an extent
                // takes what remains.
                size_t n = static_cast<size_t>(std::min<off_t>(std::min(hole, end) - pos, buffer.size()));
                EXPECT_EQ(pread(in, buffer.data(), n, pos), static_cast<ssize_t>(n));
                EXPECT_EQ(pwrite(fd, buffer.data(), n, pos - begin), static_cast<ssize_t>(n));
                pos += static_cast<off_t>(n);
            }
        }
        close(in);
        close(fd);
        return out;
    }
};

// One partition table slot; start and count are in sectors, and an unused slot shows a count of
// zero.
struct MbrEntry {
    uint8_t type;
    uint32_t start;
    uint32_t count;
};

// Decodes the classic partition table from sector 0: four 16-byte slots from byte 446, with the
// type at 4, the first sector at 8 and the sector count at 12, both little-endian. Bytes 00 08 00
// 00 give a start of 2048. Slot 0 is the backup volume and slot 1 the main one, an order the other
// helpers rely on.
std::array<MbrEntry, 4> mbr_entries(const CardImage& card) {
    std::vector<uint8_t> mbr = card.read(0, 512);
    std::array<MbrEntry, 4> entries{};
    for(size_t i = 0; i < 4; i++) {
        const uint8_t* e = &mbr[446 + 16 * i];
        entries[i] = {
            e[4],
            static_cast<uint32_t>(e[8] | e[9] << 8 | e[10] << 16 | e[11] << 24),
            static_cast<uint32_t>(e[12] | e[13] << 8 | e[14] << 16 | e[15] << 24)};
    }
    // Without the 55 AA signature the decoded slots mean nothing, so a card without a table fails
    // here and not just in some later comparison.
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    return entries;
}

// fsck.exfat -n passes on the card's main volume (where the tool exists).
void expect_main_volume_clean(const CardImage& card) {
    // Returns quietly instead of skipping, so that a test calling this still counts with its other
    // checks on a host without the tool.
    if(!have_tool("fsck.exfat")) {
        return;
    }
    std::array<MbrEntry, 4> entries = mbr_entries(card);
    std::string part = card.extract(entries[1].start, entries[1].count, "p2");
    ToolRun fsck = run_tool("fsck.exfat -n " + part);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    unlink(part.c_str());
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, after
// the checks that need no tool: failures recorded before it still fail the test. The argument must
// be a string literal, as it is joined to the message at compile time.
#define REQUIRE_TOOL(tool)                                                                                             \
    if(!have_tool(tool)) {                                                                                             \
        GTEST_SKIP() << tool " is not installed";                                                                      \
    }

std::string card_tool() {
    return CARD_TOOL_PATH;
}

// The messages the storage service logged under its tags, in order.
std::vector<std::string> storage_lines(const std::string& log) {
    // Matches error-level lines of the two tags only: the level, the tag, a space, the colour
    // reset and then the text up to the line end. Group 2 is the bare message. An empty result
    // therefore means no error from these tags, while other levels and tags may still have logged.
    static const std::regex line(R"(\[E\]\[(Storage|StorageExt)\] \x1b\[0m([^\r\n]*))");
    std::vector<std::string> lines;
    for(auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        lines.push_back((*it)[2]);
    }
    return lines;
}

// What one boot left behind: the service's own error messages, and the full captured text for
// checks on lines of other modules such as the SD/MMC host.
struct Boot {
    std::vector<std::string> storage_lines;
    std::string log;
};

// Powers the device with `image` in the slot (an empty slot when the file
// is missing), starts "StorageSrv" as the service table does (no context:
// the card back-end) and runs `body` once the record is published; `arm`
// runs before the service starts.
Boot boot(
    const std::string& image,
    const std::function<void(Storage*)>& body = nullptr,
    const std::function<void()>& arm = nullptr
) {
    // Declared outside the scenario so the captured text outlives it; capturing starts inside,
    // before the card is attached, so the bring-up lines are included.
    LogCapture capture;
    vorn_scenario_run([&] {
        capture.attach();
        fatfs_unlink_all_drivers();
        // The card must be in the slot before the host is initialised and the service starts,
        // because the start-up policy runs on what it finds there.
        sim_card_set_file(image.c_str());
        vorn_hal_sdmmc_init(true);
        if(arm) {
            // Runs after the host initialisation and right before the service, so a fault armed
            // here counts transfers from the service's start-up on and is not used up earlier.
            arm();
        }
        Storage* storage = storage_test::start_storage_service(nullptr);
        if(body) {
            body(storage);
        }
        // Comes after the body, which may use the storage pointer up to its end but must not keep
        // it: the scenario is about to finish.
        vorn_record_close(RECORD_STORAGE);
        // The service is idle: write back what the volumes hold.
        f_unmount("0:/");
        f_unmount("1:/");
        capture.detach();
    });
    // Clears the simulator's state between boots, so that an armed fault or a swapped card of this
    // run does not reach the next one in the same process.
    sim_card_reset();
    return {storage_lines(capture.text()), capture.text()};
}

// Sends the raw message because the caller wants the read-only flag as well. Callers pass nullptr
// for a total they do not need; free space is not asked for, hence the fixed nullptr in its place.
// The thread id names the caller on whose behalf the service answers.
FS_Error fs_info(Storage* storage, const char* path, uint64_t* total, bool* read_only) {
    SAData data{};
    data.cfsinfo = {path, total, nullptr, read_only, vorn_thread_get_current_id()};
    return send(storage, StorageCommandCommonFSInfo, data).error_value;
}

FS_Error sd_info(Storage* storage, const char* path, SDInfo* info) {
    SAData data{};
    data.sdinfo = {path, info, vorn_thread_get_current_id()};
    return send(storage, StorageCommandSDInfo, data).error_value;
}

// Opens, writes one byte and returns the handle's error, whichever of the two steps set it. The
// error is read before the handle is freed; a result of closing is not seen here. On success the
// file is left behind, holding "x".
FS_Error write_result(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    if(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        storage_file_write(file, "x", 1);
    }
    FS_Error error = storage_file_get_error(file);
    storage_file_free(file);
    return error;
}

// The error of reading a whole file; FSE_OK when it was read.
FS_Error read_file_error(Storage* storage, const char* path) {
    // One read of up to 64 bytes is enough for the four-byte files make_tool_card puts on a card.
    // The contents are dropped; a failed open skips the read and its error is what comes back.
    File* file = storage_file_alloc(storage);
    char buffer[64];
    if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        storage_file_read(file, buffer, sizeof(buffer));
    }
    FS_Error error = storage_file_get_error(file);
    storage_file_free(file);
    return error;
}

// Asks in two ways: a stat inside the volume goes through the path handling, while the status
// command reports what the service holds for that storage. The file need not exist, since a volume
// that was up would answer with a different error. Pass root without a trailing slash.
void expect_not_ready(Storage* storage, const char* root) {
    std::string path = std::string(root) + "/x";
    EXPECT_EQ(storage_common_stat(storage, path.c_str(), nullptr), FSE_NOT_READY) << root;
    EXPECT_EQ(send_path(storage, StorageCommandSDStatus, root), FSE_NOT_READY) << root;
}

// A card made by card_tool, holding /bkp/old.txt and /ext/data.txt.
void make_tool_card(const CardImage& card, const char* size) {
    // An ASSERT here ends the helper, not the test, so a failing tool shows up as further failures
    // in the caller. The content goes through a temporary stream that is closed at the end of its
    // statement, before the tool reads the file.
    ASSERT_EQ(run_tool(card_tool() + " format " + card.path + " --size " + size).status, 0);
    std::string local = card.path + ".txt";
    std::ofstream(local) << "kept";
    ASSERT_EQ(run_tool(card_tool() + " put " + card.path + " " + local + " /bkp/old.txt").status, 0);
    ASSERT_EQ(run_tool(card_tool() + " put " + card.path + " " + local + " /ext/data.txt").status, 0);
    unlink(local.c_str());
}

TEST(StorageExtStartup, ToolCardMountsBackupReadOnlyAndExtWritable) {
    CardImage card("tool");
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [](Storage* storage) {
        bool read_only = false;
        uint64_t total = 0;
        EXPECT_EQ(fs_info(storage, "/bkp", &total, &read_only), FSE_OK);
        EXPECT_TRUE(read_only);
        // The total counts usable clusters, so it stays at or below the partition's 268435456
        // bytes. The lower bound of 262144000 leaves at most 6 MiB for the file system's own
        // structures.
        EXPECT_LE(total, uint64_t{kBackupSectors} * 512);
        EXPECT_GT(total, uint64_t{250} << 20);
        EXPECT_EQ(read_file(storage, "/bkp/old.txt"), "kept");
        EXPECT_EQ(write_result(storage, "/bkp/new.txt"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/old.txt"), FSE_DENIED);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/dir"), FSE_DENIED);

        // read_only still holds true from the /bkp query, so the check below also proves that the
        // answer was written and not just left as it was.
        EXPECT_EQ(fs_info(storage, "/ext", nullptr, &read_only), FSE_OK);
        EXPECT_FALSE(read_only);
        EXPECT_EQ(read_file(storage, "/ext/data.txt"), "kept");
        write_file(storage, "/ext/new.txt", "fresh");
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/dir"), FSE_OK);
        // Repartitioning needs the backup made writable first.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_DENIED);
    });
    // A card laid out as the policy expects comes up without a single error line, and the denied
    // writes above add none either.
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{});
    // What the device wrote is there for the next boot.
    boot(card.path, [](Storage* storage) { EXPECT_EQ(read_file(storage, "/ext/new.txt"), "fresh"); });
}

// Overwrites bytes in place; the file is opened without O_TRUNC, so the rest of the image keeps
// its contents. The offset is in bytes from the start of the card, not of a partition.
void patch(const CardImage& card, uint64_t offset, const std::vector<uint8_t>& bytes) {
    int fd = open(card.path.c_str(), O_WRONLY);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
    return static_cast<uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24);
}

// Zeroes the first sector of /ext's exFAT allocation bitmap (found through
// the bitmap entry of the root directory).
void zero_ext_bitmap(const CardImage& card) {
    // Follows the exFAT boot sector: the cluster heap offset is at 88, the root directory's first
    // cluster at 96, both in sectors or clusters and little-endian, and the sectors per cluster at
    // 109 as a power of two.
    uint64_t volume = uint64_t{mbr_entries(card)[1].start} * 512;
    std::vector<uint8_t> boot = card.read(volume, 512);
    uint32_t heap = le32(boot, 88), root = le32(boot, 96), shift = boot[109];
    // Cluster numbering starts at 2, so cluster 2 is the first of the heap. With heap 4096 and
    // shift 6, cluster 5 begins 4096 + (3 << 6) = 4288 sectors into the volume, which is 2195456
    // bytes. The 64-bit casts keep the byte offset from wrapping.
    auto cluster = [&](uint32_t c) { return volume + ((uint64_t{heap} + (uint64_t{c - 2} << shift)) * 512); };
    // Looks at the first sector of the root directory only, 16 entries of 32 bytes; if the bitmap
    // entry were further on, the failure at the end reports it.
    std::vector<uint8_t> dir = card.read(cluster(root), 512);
    for(size_t e = 0; e < dir.size(); e += 32) {
        // 0x81 marks an allocation bitmap entry in use, and its first cluster is at byte 20 of the
        // entry. Zeroing the bitmap there makes the volume claim that the clusters holding its own
        // structures are free.
        if(dir[e] == 0x81) {
            patch(card, cluster(le32(dir, e + 20)), std::vector<uint8_t>(512, 0));
            return;
        }
    }
    ADD_FAILURE() << "no bitmap entry";
}

// A damaged /ext: refused with its cause, or mounted read-only (writes
// denied) with its cause; /bkp is unaffected.
struct DamagedExtCase {
    // The name serves as both test name and image file name, so it must be unique and
    // alphanumeric. The damage is applied to a finished tool card before it boots; mounts tells
    // the refused cases from the read-only ones, and line is the first message expected.
    const char* name;
    std::function<void(const CardImage&)> damage;
    bool mounts;
    const char* line;
};

class StorageExtDamagedTest : public testing::TestWithParam<DamagedExtCase> {};

// TwoFats sets the boot sector's FAT count, byte 110 of the volume, to 2. ExtendedEntry changes
// byte 466 of the card, 446 + 16 + 4, which is the type of the second table slot, and leaves its
// start and count alone. ZeroedBitmap keeps the volume readable, which is why it alone is expected
// to mount.
INSTANTIATE_TEST_SUITE_P(
    Cards,
    StorageExtDamagedTest,
    testing::Values(
        DamagedExtCase{
            "TwoFats",
            [](const CardImage& card) { patch(card, uint64_t{mbr_entries(card)[1].start} * 512 + 110, {2}); },
            false,
            "Volume 1:/ refused: exFAT volume with two FATs"},
        DamagedExtCase{
            "ExtendedEntry",
            [](const CardImage& card) { patch(card, 446 + 16 + 4, {0x05}); },
            false,
            "Volume 1:/ refused: partition type is not a FAT or exFAT volume"},
        DamagedExtCase{
            "ZeroedBitmap",
            zero_ext_bitmap,
            true,
            "Volume 1:/ mounted read-only: exFAT bitmap does not mark its own structures used"}
    ),
    [](const auto& i) { return std::string(i.param.name); }
);

// Checks the backup first, to show that damage in the second partition does not spread. The
// mounting case must still serve old data while creating, making directories and removing are each
// denied; the others must look like a volume that never came up.
TEST_P(StorageExtDamagedTest, IsRefusedOrReadOnlyWithItsCause) {
    const DamagedExtCase& c = GetParam();
    CardImage card(c.name);
    make_tool_card(card, "600M");
    c.damage(card);
    Boot run = boot(card.path, [&](Storage* storage) {
        EXPECT_EQ(read_file(storage, "/bkp/old.txt"), "kept");
        if(c.mounts) {
            EXPECT_EQ(read_file(storage, "/ext/data.txt"), "kept");
            EXPECT_EQ(write_result(storage, "/ext/new.txt"), FSE_DENIED);
            EXPECT_EQ(storage_common_mkdir(storage, "/ext/dir"), FSE_DENIED);
            EXPECT_EQ(storage_common_remove(storage, "/ext/data.txt"), FSE_DENIED);
        } else {
            expect_not_ready(storage, "/ext");
        }
    });
    ASSERT_FALSE(run.storage_lines.empty());
    // Only the first line is compared, so lines after the cause do not matter; the ASSERT before
    // it keeps the index valid when nothing was logged.
    EXPECT_EQ(run.storage_lines[0], c.line);
}

TEST(StorageExtStartup, EmptySlotLeavesBothStoragesNotReady) {
    // No file of this name is created, so the simulator starts with an empty slot.
    Boot run = boot(testing::TempDir() + "storage_ext_no_such_card.img", [](Storage* storage) {
        expect_not_ready(storage, "/bkp");
        expect_not_ready(storage, "/ext");
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{"Storage bsp init failed: 1"});
}

TEST(StorageExtStartup, BlankCardIsNeitherPartitionedNorFormatted) {
    CardImage card("blank");
    card.make_blank(64 * kMiB);
    Boot run = boot(card.path, [](Storage* storage) {
        expect_not_ready(storage, "/bkp");
        expect_not_ready(storage, "/ext");
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{"Backup mount failed: not ready"});
    // A card nobody wrote to has no extents and the loop does not run. Where the host reports
    // some, their bytes must still be zero, so a partition table or boot sector written by the
    // start-up would be caught.
    for(auto [data, hole] : card.extents()) {
        EXPECT_EQ(
            card.read(static_cast<uint64_t>(data), static_cast<size_t>(hole - data)),
            std::vector<uint8_t>(static_cast<size_t>(hole - data), 0)
        );
    }
}

// An 8 GiB card carrying one exFAT volume over all of it, as an older
// layout left it: more than 4 GiB, so a 32-bit total would look small.
TEST(StorageExtStartup, OldSingleVolumeCardIsRefused) {
    CardImage card("old");
    // 8 << 21 is 16777216 sectors, or 8 GiB.
    card.make_blank(uint64_t{8} << 21);
    // This first boot only prepares the card: it finds a blank one, so neither storage is mounted
    // and the library can work on the drive undisturbed. Its log is not looked at.
    boot(card.path, [](Storage*) {
        // Set-up through the library directly while the service is idle.
        uint32_t szt[4] = {100, 0, 0, 0};
        std::vector<uint8_t> work(512);
        // f_fdisk takes values up to 100 as a percentage of the drive, so one entry of 100 gives
        // the whole card to the first partition and leaves the other three empty.
        ASSERT_EQ(f_fdisk(0, szt, work.data()), FR_OK);
        ASSERT_EQ(f_mkfs("0:/", FM_EXFAT, 0, work.data(), work.size()), FR_OK);
    });
    Boot run = boot(card.path, [](Storage* storage) {
        expect_not_ready(storage, "/bkp");
        expect_not_ready(storage, "/ext");
    });
    ASSERT_EQ(run.storage_lines.size(), 1u);
    std::smatch size;
    ASSERT_TRUE(std::regex_match(
        run.storage_lines[0],
        size,
        std::regex("Backup partition is too big, probably old partition table, size: ([0-9]+)MiB")
    )) << run.storage_lines[0];
    // Table, alignment and file system structures keep the size under 8192 MiB. A byte total cut
    // to 32 bits would lose 4096 MiB, turning 8190 into 4094, and would fail the lower bound.
    EXPECT_GT(std::stoul(size[1]), 8000u);
    EXPECT_LT(std::stoul(size[1]), 8192u);
    // The policy itself has been checked by now; what follows compares the logged size with an
    // independent reading of the volume.
    REQUIRE_TOOL("dump.exfat");
    std::array<MbrEntry, 4> entries = mbr_entries(card);
    std::string part = card.extract(entries[0].start, entries[0].count, "p1");
    ToolRun dump = run_tool("dump.exfat " + part);
    unlink(part.c_str());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dump.output, m, std::regex(R"(Cluster size:\s+([0-9]+))"))) << dump.output;
    // Taken out before the next search, which reuses the same match object. The matches point into
    // dump.output, so that string has to stay alive and unchanged as well.
    const uint64_t cluster_bytes = std::stoull(m[1]);
    ASSERT_TRUE(std::regex_search(dump.output, m, std::regex(R"(Total Clusters:\s+([0-9]+))"))) << dump.output;
    // The logged size is the cluster space cut down to whole MiB. With 32 KiB clusters and 262000
    // of them, 262000 * 32768 / 1048576 is 8187.5 and both sides read 8187.
    EXPECT_EQ(std::stoull(size[1]), std::stoull(m[1]) * cluster_bytes / 1048576);
}

// The same policy seen on the simulated device's console.
struct SimCardCase {
    // An empty make stands for an empty slot, and lines is the exact list of error messages
    // expected on the console, empty for a card that is accepted.
    const char* name;
    std::function<void(const CardImage&)> make; // nullptr: an empty slot
    std::vector<std::string> lines;
};

class StorageExtUpdaterSimTest : public testing::TestWithParam<SimCardCase> {};

TEST_P(StorageExtUpdaterSimTest, BootLogsThePolicy) {
    const SimCardCase& c = GetParam();
    CardImage card(std::string("sim_") + c.name);
    if(c.make) {
        c.make(card);
    }
    // Recorded before the run so that the blank card can be compared afterwards; an empty slot has
    // no file to look at.
    const auto before = c.make ? card.extents() : std::vector<std::pair<off_t, off_t>>{};
    // Runs the simulator as a process of its own with a time limit. The expected status is 1 in
    // each case, the good card included, so it is the logged lines that tell the cases apart.
    ToolRun run = run_tool(std::string(UPDATER_SIM_PATH) + " --time-limit 2 --card " + card.path);
    // Files next to the image that the image's destructor would not remove; unlink does no harm if
    // they were never created.
    unlink((card.path + ".flash").c_str());
    unlink((card.path + ".retained").c_str());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(storage_lines(run.output), c.lines) << log_visible(run.output);
    if(!c.make) {
        // Starting without a card must not create an image file as a side effect, or the slot
        // would be occupied on the next start.
        EXPECT_NE(access(card.path.c_str(), F_OK), 0) << "an empty slot stays empty";
    }
    // Comparing extents is stricter than comparing contents: even a write of zeros would allocate
    // blocks and show up here. The blank case is recognised by its expected line.
    if(c.lines == std::vector<std::string>{"Backup mount failed: not ready"}) {
        EXPECT_EQ(card.extents(), before) << "nothing written to a blank card";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards,
    StorageExtUpdaterSimTest,
    testing::Values(
        SimCardCase{"ToolCard", [](const CardImage& card) { make_tool_card(card, "600M"); }, {}},
        SimCardCase{"NoCard", nullptr, {"Storage bsp init failed: 1"}},
        SimCardCase{
            "Blank", [](const CardImage& card) { card.make_blank(64 * kMiB); }, {"Backup mount failed: not ready"}},
        SimCardCase{
            "OldSingleVolume",
            [](const CardImage& card) {
                // At 600 MiB the single volume is over the 256 MiB of a backup partition, so it is
                // refused by size. The expected 598 is what the volume offers after its partition
                // offset and structures, cut to whole MiB.
                card.make_blank(600 * kMiB);
                // Runs the service inside this test process just to get a drive the library can
                // partition and format; the image is then handed to the simulator.
                boot(card.path, [](Storage*) {
                    uint32_t szt[4] = {100, 0, 0, 0};
                    std::vector<uint8_t> work(512);
                    ASSERT_EQ(f_fdisk(0, szt, work.data()), FR_OK);
                    ASSERT_EQ(f_mkfs("0:/", FM_EXFAT, 0, work.data(), work.size()), FR_OK);
                });
            },
            {"Backup partition is too big, probably old partition table, size: 598MiB"}}
    ),
    [](const testing::TestParamInfo<SimCardCase>& info) { return std::string(info.param.name); }
);

// A read that fails at any point of the start-up ends it with the line of
// the step it hit, in the policy's order; past the last read the card comes
// up clean.
TEST(StorageExtStartup, ReadFaultAtEachStepGivesThatStepsLine) {
    // Moves the fault one read further on each boot. A boot's messages must match one of the
    // outcomes exactly, so a fault that produced two lines, or one nobody expects, fails the
    // search.
    CardImage card("startup_fault");
    make_tool_card(card, "600M");
    const std::vector<std::vector<std::string>> outcomes = {
        {"Backup mount failed: not ready"},
        {"Backup check failed: ok"},
        {"External mount failed: not ready"},
        {},
    };
    std::vector<size_t> seen;
    // Goes on until the clean outcome, index 3, has been seen: by then the start-up finishes
    // before the fault is due. The ASSERT in the body bounds the loop in case that never happens.
    for(uint32_t after = 0; seen.empty() || seen.back() != outcomes.size() - 1; after++) {
        ASSERT_LT(after, 200u) << "the start-up never came up clean";
        Boot run = boot(card.path, nullptr, [after] {
            // The last argument is how many reads pass before the fault strikes, so 0 hits the
            // first one.
            sim_card_inject_fault(SimCardFaultDataCrc, SimCardTransferRead, after);
        });
        auto it = std::find(outcomes.begin(), outcomes.end(), run.storage_lines);
        ASSERT_NE(it, outcomes.end()) << "fault after " << after << " reads: " << log_visible(run.log);
        size_t outcome = static_cast<size_t>(it - outcomes.begin());
        // Many neighbouring positions fall into the same step, so only changes are recorded. A
        // later read must never lead back to an earlier step: after outcome 1, seeing 0 again
        // fails.
        if(seen.empty() || seen.back() != outcome) {
            ASSERT_TRUE(seen.empty() || outcome > seen.back()) << "fault after " << after << " reads";
            seen.push_back(outcome);
        }
    }
    // Growing order alone would allow gaps; this also demands that each step was hit at least
    // once.
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3}));
}

struct LayoutCase {
    const char* name;
    uint32_t sectors;
};

class StorageExtPartitionTest : public testing::TestWithParam<LayoutCase> {};

// From a blank card (the backup never came up, so it is writable).
TEST_P(StorageExtPartitionTest, MakePartitionsGivesTheCardLayout) {
    // The card's whole size, from which the length of the second partition is derived.
    const uint32_t total = GetParam().sectors;
    CardImage card(GetParam().name);
    card.make_blank(total);
    Boot run = boot(card.path, [](Storage* storage) {
        // The command lays out the whole card and so accepts just the root path. Naming one
        // storage must be turned down before anything is written, and the valid request right
        // after it must still succeed.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/ext"), FSE_INVALID_NAME);
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{"Backup mount failed: not ready"});

    std::array<MbrEntry, 4> entries = mbr_entries(card);
    // For the 600 MiB card, partition one covers sectors 2048 to 526335, and partition two starts
    // at 526336 with 1228800 - 526336 = 702464 sectors, reaching the very end of the card.
    EXPECT_EQ(entries[0].start, 2048u);
    EXPECT_EQ(entries[0].count, kBackupSectors);
    EXPECT_EQ(entries[1].start, 2048u + kBackupSectors);
    EXPECT_EQ(entries[1].count, total - 2048u - kBackupSectors);
    // 0x07 is the table type used for exFAT volumes; both partitions carry it.
    EXPECT_EQ(entries[0].type, 0x07);
    EXPECT_EQ(entries[1].type, 0x07);
    EXPECT_EQ(entries[2].count, 0u);
    EXPECT_EQ(entries[3].count, 0u);

    // The next boot accepts the card as it is.
    Boot next = boot(card.path, [](Storage* storage) {
        bool read_only = false;
        EXPECT_EQ(fs_info(storage, "/bkp", nullptr, &read_only), FSE_OK);
        // The backup was writable while the card was being laid out, since it had not come up
        // then. Once a valid card is mounted at start-up it is read-only again.
        EXPECT_TRUE(read_only);
        write_file(storage, "/ext/a.txt", "a");
    });
    EXPECT_EQ(next.storage_lines, std::vector<std::string>{});

    // The output is searched as well as the status, so a warning about a partition running past
    // the end of the card is caught even if the tool exits with 0.
    if(have_tool("sfdisk")) {
        ToolRun sfdisk = run_tool("sfdisk -V " + card.path);
        EXPECT_EQ(sfdisk.status, 0) << sfdisk.output;
        EXPECT_EQ(sfdisk.output.find("exceeds"), std::string::npos) << sfdisk.output;
        EXPECT_EQ(sfdisk.output.find("beyond"), std::string::npos) << sfdisk.output;
    }
    // Placed after the layout checks, which therefore count on each host; only the file system
    // check depends on the tool.
    if(!have_tool("fsck.exfat")) {
        GTEST_SKIP() << "fsck.exfat is not installed";
    }
    for(size_t i = 0; i < 2; i++) {
        std::string part = card.extract(entries[i].start, entries[i].count, "p" + std::to_string(i + 1));
        ToolRun fsck = run_tool("fsck.exfat -n " + part);
        EXPECT_EQ(fsck.status, 0) << "partition " << i + 1 << ": " << fsck.output;
        unlink(part.c_str());
    }
}

// 600 MiB is a whole number of MiB, while 31116288 sectors are 15193.5 MiB, so the second
// partition is also tried with an end that does not fall on a MiB boundary.
INSTANTIATE_TEST_SUITE_P(
    Cards,
    StorageExtPartitionTest,
    testing::Values(LayoutCase{"600MiB", 600 * kMiB}, LayoutCase{"31116288", 31116288}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string("Card") + info.param.name; }
);

// Repartitioning a card in use replaces both volumes: open handles die and
// the storages serve the new, empty volumes.
TEST(StorageExtPartition, RepartitioningReplacesMountedVolumes) {
    CardImage card("inuse");
    make_tool_card(card, "600M");
    boot(card.path, [](Storage* storage) {
        File* open = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(open, "/ext/data.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        // A mounted backup is read-only and makes the command answer FSE_DENIED, so this has to
        // come first.
        set_backup_read_only(storage, false);
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
        char byte;
        // The handle was opened on a volume that no longer exists. It must fail rather than return
        // bytes from whatever now lies at the old position; freeing it remains the caller's job.
        EXPECT_EQ(storage_file_read(open, &byte, 1), 0u);
        EXPECT_NE(storage_file_get_error(open), FSE_OK);
        storage_file_free(open);
        // Empty listings show that both volumes were made anew and mounted by the command itself,
        // without a restart.
        EXPECT_EQ(list_dir(storage, "/ext"), std::vector<std::string>{});
        EXPECT_EQ(list_dir(storage, "/bkp"), std::vector<std::string>{});
        write_file(storage, "/ext/after.txt", "new");
        EXPECT_EQ(read_file(storage, "/ext/after.txt"), "new");
    });
    if(!have_tool("fsck.exfat")) {
        GTEST_SKIP() << "fsck.exfat is not installed";
    }
    std::array<MbrEntry, 4> entries = mbr_entries(card);
    std::string part = card.extract(entries[1].start, entries[1].count, "p2");
    ToolRun fsck = run_tool("fsck.exfat -n " + part);
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    unlink(part.c_str());
}

TEST(StorageExtFormat, FormatLabelsAndMountsTheVolume) {
    CardImage card("format");
    make_tool_card(card, "600M");
    // Lives outside the scenario because the label and type are compared with the image after the
    // volumes have been written back.
    SDInfo info{};
    boot(card.path, [&](Storage* storage) {
        EXPECT_EQ(send_path(storage, StorageCommandSDFormat, "/bkp"), FSE_DENIED);
        EXPECT_EQ(send_path(storage, StorageCommandSDFormat, "/ext"), FSE_OK);
        EXPECT_EQ(send_path(storage, StorageCommandSDStatus, "/ext"), FSE_OK);
        EXPECT_EQ(list_dir(storage, "/ext"), std::vector<std::string>{});
        write_file(storage, "/ext/f.txt", "f");
        EXPECT_EQ(sd_info(storage, "/ext", &info), FSE_OK);
    });
    // FAT keeps labels in upper case; exFAT keeps them as given.
    const std::string label = info.fs_type == FST_EXFAT ? "Vantrel SD" : "VANTREL SD";
    EXPECT_EQ(info.label, label);
    std::array<MbrEntry, 4> entries = mbr_entries(card);
    std::string part = card.extract(entries[1].start, entries[1].count, "p2");
    // The label where the real tools read it.
    if(info.fs_type == FST_EXFAT && have_tool("exfatlabel")) {
        EXPECT_NE(run_tool("exfatlabel " + part).output.find(label), std::string::npos);
        EXPECT_EQ(run_tool("fsck.exfat -n " + part).status, 0);
    } else if(info.fs_type != FST_EXFAT && have_tool("fatlabel")) {
        EXPECT_EQ(run_tool("fatlabel " + part).output, label + "\n");
        ToolRun fsck = run_tool("fsck.fat -n " + part);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
    }
    unlink(part.c_str());
}

// A format whose first write fails leaves the volume not accessible.
TEST(StorageExtFormat, FailedFormatLeavesTheVolumeNotReady) {
    CardImage card("format_fail");
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [](Storage* storage) {
        // Armed after start-up, so the first write counted is one made by the format.
        sim_card_inject_fault(SimCardFaultDataCrc, SimCardTransferWrite, 0);
        EXPECT_EQ(send_path(storage, StorageCommandSDFormat, "/ext"), FSE_INTERNAL);
        expect_not_ready(storage, "/ext");
    });
    // The internal error must stem from a transfer the SD/MMC host reported, which shows that the
    // injected fault was really hit.
    EXPECT_NE(run.log.find("[E][VornHalSDMMC]"), std::string::npos) << run.log;
}

// Every error line logged, as "tag: message", in order; left out is the
// line of the eMMC probe that precedes every bring-up of an SD card.
std::vector<std::string> error_lines(const std::string& log) {
    // Unlike storage_lines this takes any tag and keeps it in the text, so a test can demand that
    // a boot logged exactly one error anywhere.
    static const std::regex line(R"(\[E\]\[([A-Za-z0-9_]+)\] \x1b\[0m([^\r\n]*))");
    static const std::string probe = "VornHalSDMMC: sdmmc_mmc_power_on failed with error 0x00000004";
    std::vector<std::string> lines;
    for(auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        std::string text = (*it)[1].str() + ": " + (*it)[2].str();
        // Dropped only when the whole line is equal, so the same probe failing with another code
        // would still be reported.
        if(text != probe) {
            lines.push_back(text);
        }
    }
    return lines;
}

// Formatting /ext step by step: the status it holds while each step moves
// blocks, and where it stays when a step's first transfer fails.
struct FormatStepCase {
    const char* name;
    std::optional<StorageStatus> fail_in; // the step (by its status) whose first transfer fails
    SimCardTransfer on;                   // which transfer of that step fails
    FS_Error answer;
    std::vector<StorageStatus> seen; // the status during the transfers, runs collapsed
    StorageStatus end;
    const char* host_line; // the one error line, a pattern; nullptr: none
};

// Watches the card's data commands during the format.
struct FormatWatch {
    // Must stay alive while it is installed as the hook's context. It records the status of /ext
    // at each change and arms or clears the fault on the way.
    Storage* storage;
    const FormatStepCase* c;
    std::vector<StorageStatus> seen;
    bool armed = false;

    static void on_command(uint32_t index, uint32_t, void* context) {
        auto* watch = static_cast<FormatWatch*>(context);
        // Commands that move no data blocks are ignored, as they may fall between two steps and
        // would record a status under which nothing was transferred.
        if(index != SimCardCmdReadSingleBlock && index != SimCardCmdReadMultipleBlock &&
           index != SimCardCmdWriteBlock && index != SimCardCmdWriteMultipleBlock) {
            return;
        }
        // Reads the service's field directly instead of sending a status request, because the
        // service is in the middle of the format when the card sees these commands.
        const StorageStatus status = watch->storage->storage[ST_EXT].status;
        // Goes on only when the status has changed, so the fault is armed once per step and not
        // renewed with each command.
        if(!watch->seen.empty() && watch->seen.back() == status) {
            return;
        }
        watch->seen.push_back(status);
        // Armed here, the fault strikes this command if it is of the kind,
        // else the step's first one that is; it never outlives the step.
        if(watch->c->fail_in == status) {
            sim_card_inject_fault(SimCardFaultDataCrc, watch->c->on, 0);
            watch->armed = true;
        } else if(watch->armed) {
            sim_card_inject_fault(SimCardFaultNone, SimCardTransferAny, 0);
            watch->armed = false;
        }
    }
};

// Lets the test framework print a case by its name in place of a dump of its bytes.
void PrintTo(const FormatStepCase& c, std::ostream* os) {
    *os << c.name;
}

class StorageExtFormatStepTest : public testing::TestWithParam<FormatStepCase> {};

TEST_P(StorageExtFormatStepTest, StatusFollowsTheSteps) {
    const FormatStepCase& c = GetParam();
    CardImage card(std::string("format_") + c.name);
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [&](Storage* storage) {
        FormatWatch watch{storage, &c, {}};
        sim_card_set_command_hook(FormatWatch::on_command, &watch);
        EXPECT_EQ(send_path(storage, StorageCommandSDFormat, "/ext"), c.answer);
        // Removed before the checks: the list and file calls below would otherwise add statuses to
        // seen, and the watch is a local that is about to go.
        sim_card_set_command_hook(nullptr, nullptr);
        EXPECT_EQ(watch.seen, c.seen);
        // Read from the service directly, since the status command answers FSE_NOT_READY for
        // several of these states and could not tell them apart.
        EXPECT_EQ(storage->storage[ST_EXT].status, c.end);
        if(c.end == StorageStatusOK) {
            EXPECT_EQ(list_dir(storage, "/ext"), std::vector<std::string>{});
            write_file(storage, "/ext/f.txt", "f");
        } else {
            // Left so until the next start: neither mounting nor another
            // format is taken.
            expect_not_ready(storage, "/ext");
            EXPECT_EQ(send_path(storage, StorageCommandSDMount, "/ext"), FSE_NOT_READY);
            EXPECT_EQ(send_path(storage, StorageCommandSDFormat, "/ext"), FSE_NOT_READY);
        }
        // The other volume of the card is untouched.
        EXPECT_EQ(read_file(storage, "/bkp/old.txt"), "kept");
    });
    std::vector<std::string> lines = error_lines(run.log);
    if(c.host_line) {
        // Exactly one line: the failed transfer is reported once, and neither a retry nor a
        // follow-up error adds to it.
        ASSERT_EQ(lines.size(), 1u) << log_visible(run.log);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.host_line))) << lines[0];
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{});
    }
}

// The steps run through NotAccessible, NoFS and NotMounted to OK, and a failure leaves the volume
// in the status of the step it hit. So each failing case ends with the last entry of its seen
// list. The label and mount transfers are expected to be single blocks, while the first step's
// block count is left open.
INSTANTIATE_TEST_SUITE_P(
    Steps,
    StorageExtFormatStepTest,
    testing::Values(
        FormatStepCase{
            "Completes",
            std::nullopt,
            SimCardTransferAny,
            FSE_OK,
            {StorageStatusNotAccessible, StorageStatusNoFS, StorageStatusNotMounted},
            StorageStatusOK,
            nullptr},
        FormatStepCase{
            "MkfsWriteFails",
            StorageStatusNotAccessible,
            SimCardTransferWrite,
            FSE_INTERNAL,
            {StorageStatusNotAccessible},
            StorageStatusNotAccessible,
            "VornHalSDMMC: DMA operation error 0x00000002 for [0-9]+ blocks at 0x[0-9a-f]{8}"},
        FormatStepCase{
            "LabelReadFails",
            StorageStatusNoFS,
            SimCardTransferRead,
            FSE_INTERNAL,
            {StorageStatusNotAccessible, StorageStatusNoFS},
            StorageStatusNoFS,
            "VornHalSDMMC: DMA operation error 0x00000002 for 1 blocks at 0x[0-9a-f]{8}"},
        FormatStepCase{
            "LabelWriteFails",
            StorageStatusNoFS,
            SimCardTransferWrite,
            FSE_INTERNAL,
            {StorageStatusNotAccessible, StorageStatusNoFS},
            StorageStatusNoFS,
            "VornHalSDMMC: DMA operation error 0x00000002 for 1 blocks at 0x[0-9a-f]{8}"},
        FormatStepCase{
            "MountReadFails",
            StorageStatusNotMounted,
            SimCardTransferRead,
            FSE_INTERNAL,
            {StorageStatusNotAccessible, StorageStatusNoFS, StorageStatusNotMounted},
            StorageStatusNotMounted,
            "VornHalSDMMC: DMA operation error 0x00000002 for 1 blocks at 0x[0-9a-f]{8}"}
    ),
    [](const testing::TestParamInfo<FormatStepCase>& info) { return std::string(info.param.name); }
);

TEST(StorageExtInfo, InformationMatchesTheVolumeAndTheCard) {
    CardImage card("info");
    make_tool_card(card, "600M");
    SDInfo info{};
    VornHalSdInfo identity{};
    boot(card.path, [&](Storage* storage) {
        EXPECT_EQ(sd_info(storage, "/ext", &info), FSE_OK);
        // Asked while the card is still up, as the reference for the identity fields the service
        // passed on.
        EXPECT_EQ(vorn_hal_sdmmc_get_card_info(&identity), VornHalSdErrorNone);
    });
    EXPECT_EQ(info.fs_type, FST_EXFAT);
    EXPECT_EQ(info.sector_size, 512u);
    EXPECT_STREQ(info.label, "");
    // Sizes are reported in steps of 512 KiB; the exact values are checked below where the tool is
    // available.
    EXPECT_EQ(info.kb_total % 512, 0u);
    EXPECT_EQ(info.manufacturer_id, identity.manufacturer_id);
    EXPECT_STREQ(info.oem_id, identity.oem_id);
    EXPECT_STREQ(info.product_name, identity.product_name);
    EXPECT_EQ(info.product_revision_major, identity.product_revision_major);
    EXPECT_EQ(info.product_revision_minor, identity.product_revision_minor);
    EXPECT_EQ(info.product_serial_number, identity.product_serial_number);
    EXPECT_EQ(info.manufacturing_month, identity.manufacturing_month);
    EXPECT_EQ(info.manufacturing_year, identity.manufacturing_year);
    // Guards the comparisons above, which would also hold if both sides had left the identity
    // blank.
    EXPECT_NE(identity.product_name[0], '\0');

    REQUIRE_TOOL("dump.exfat");
    std::array<MbrEntry, 4> entries = mbr_entries(card);
    std::string part = card.extract(entries[1].start, entries[1].count, "p2");
    ToolRun dump = run_tool("dump.exfat " + part);
    unlink(part.c_str());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dump.output, m, std::regex(R"(Cluster size:\s+([0-9]+))"))) << dump.output;
    // The tool gives bytes per cluster, the device sectors per cluster, hence the division by 512.
    const uint32_t cluster_sectors = static_cast<uint32_t>(std::stoul(m[1])) / 512;
    ASSERT_TRUE(std::regex_search(dump.output, m, std::regex(R"(Total Clusters:\s+([0-9]+))"))) << dump.output;
    const uint32_t clusters = static_cast<uint32_t>(std::stoul(m[1]));
    ASSERT_TRUE(std::regex_search(dump.output, m, std::regex(R"(Free Clusters:\s+([0-9]+))"))) << dump.output;
    const uint32_t free_clusters = static_cast<uint32_t>(std::stoul(m[1]));
    EXPECT_EQ(info.cluster_size, cluster_sectors);
    // The division comes first on purpose: it cuts the sectors to whole groups of 1024, each 512
    // KiB. With 10939 clusters of 64 sectors, 700096 / 1024 is 683 and the result 349696, where
    // plain halving would give 350048. Reordering the factors would break the match.
    EXPECT_EQ(info.kb_total, clusters * cluster_sectors / 1024 * 512);
    EXPECT_EQ(info.kb_free, free_clusters * cluster_sectors / 1024 * 512);
}

struct FaultCase {
    // Here the name also becomes the image file name. The fault says how the transfer fails and on
    // which direction it strikes; host_line is only searched for within the log, so it can be a
    // fragment.
    const char* name;
    SimCardFault fault;
    SimCardTransfer on;
    const char* host_line; // what the SD/MMC host logs
};

class StorageExtFaultTest : public testing::TestWithParam<FaultCase> {};

// A failed block transfer answers FSE_INTERNAL and leaves the card not
// alive; the next access brings the card up again and the volume, still
// consistent, works as before.
TEST_P(StorageExtFaultTest, SdErrorsAnswerInternalThenTheCardRecovers) {
    const FaultCase& c = GetParam();
    CardImage card(c.name);
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [&](Storage* storage) {
        std::string big(256 * 1024, 'b');
        // Strikes the first transfer of the chosen direction after this point, which may belong to
        // the open or to the data itself.
        sim_card_inject_fault(c.fault, c.on, 0);
        File* file = storage_file_alloc(storage);
        if(c.on == SimCardTransferRead) {
            std::string data(4096, '\0');
            // If the fault already hits the open, the read is left out; either way the handle ends
            // with FSE_INTERNAL, checked after the branch. The write case works the same, with 256
            // KiB to make sure that blocks really move.
            if(storage_file_open(file, "/ext/data.txt", FSAM_READ, FSOM_OPEN_EXISTING)) {
                EXPECT_EQ(storage_file_read(file, data.data(), data.size()), 0u);
            }
        } else if(storage_file_open(file, "/ext/big.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
            EXPECT_LT(storage_file_write(file, big.data(), big.size()), big.size());
        }
        EXPECT_EQ(storage_file_get_error(file), FSE_INTERNAL);
        // Checked before anything else touches the card, because the next access brings it up
        // again.
        EXPECT_FALSE(vorn_hal_sd_alive());
        storage_file_free(file);

        // The ordinary read helper has to succeed at the first attempt, without a remount request
        // from the caller. The large write and read after it show that the volume is fully usable
        // again.
        EXPECT_EQ(read_file(storage, "/ext/data.txt"), "kept");
        EXPECT_TRUE(vorn_hal_sd_alive());
        write_file(storage, "/ext/other.txt", big);
        EXPECT_EQ(read_file(storage, "/ext/other.txt"), big);
        SDInfo info{};
        EXPECT_EQ(sd_info(storage, "/ext", &info), FSE_OK);
        EXPECT_NE(info.product_name[0], '\0');
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{});
    EXPECT_NE(run.log.find(c.host_line), std::string::npos) << log_visible(run.log);
    // Runs after the boot has unmounted the volumes, so the image holds the final state.
    expect_main_volume_clean(card);
}

// While the card stays away every access answers an error, never a crash.
TEST(StorageExtFault, CardGoneForGoodAnswersErrors) {
    CardImage card("gone");
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [&](Storage* storage) {
        // Points the slot at a file that does not exist, and the injected command fault makes the
        // next command fail, so the service finds the card gone. A new bring-up has nothing to
        // succeed with. The exact errors are left open; they just must not be FSE_OK.
        sim_card_set_file((card.path + ".missing").c_str());
        sim_card_inject_fault(SimCardFaultCommand, SimCardTransferAny, 0);
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/ext/new.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_NE(storage_file_get_error(file), FSE_OK);
        storage_file_free(file);
        EXPECT_NE(storage_common_stat(storage, "/ext/data.txt", nullptr), FSE_OK);
        EXPECT_NE(storage_common_mkdir(storage, "/ext/dir"), FSE_OK);
        SDInfo info{};
        EXPECT_NE(sd_info(storage, "/ext", &info), FSE_OK);
        EXPECT_FALSE(vorn_hal_sd_alive());
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{});
}

// The card leaves the slot: its contacts open at once, so it stops
// answering, and a card put in is idle until the host brings it up, as a
// card that lost its supply is.
void card_out() {
    sim_card_set_file(nullptr);
    sim_card_power_on();
}

// Passing another image's path simulates a swap. The power-on after setting the file matters: it
// leaves the card idle, so a transfer sent without a new bring-up fails instead of silently
// reaching a different card.
void card_in(const std::string& image) {
    sim_card_set_file(image.c_str());
    sim_card_power_on();
}

// Adds a file with `content` to a card image through card_tool.
void put_file(const CardImage& card, const std::string& content, const std::string& target) {
    std::string local = card.path + ".put";
    std::ofstream(local) << content;
    ASSERT_EQ(run_tool(card_tool() + " put " + card.path + " " + local + " " + target).status, 0);
    unlink(local.c_str());
}

// Directory order depends on how the files were created, so listings are sorted before they are
// compared. Works on its own copy.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

struct RemovalCase {
    const char* name;
    bool noticed;      // /ext is used while the slot is empty, /bkp is not
    bool other_card;   // the card put back is another one
    const char* first; // the storage used first once a card is back
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case combines whether the removal was noticed, which card returns, and which storage is
// touched first.
class StorageExtRemovalTest : public testing::TestWithParam<RemovalCase> {};

// Handles opened before the card left answer errors for good, whichever
// storage is used first when a card is back; what is opened afterwards
// works on the card now in the slot, and nothing of the old card's state
// reaches it.
TEST_P(StorageExtRemovalTest, OldHandlesDieAndTheCardInTheSlotServes) {
    const RemovalCase& c = GetParam();
    CardImage card(std::string("removal_") + c.name);
    make_tool_card(card, "600M");
    CardImage other(std::string("removal_other_") + c.name);
    if(c.other_card) {
        // A different size from the first card, so that values kept from the old volume would not
        // fit the new one. Both cards carry the same data.txt and old.txt, which lets either be
        // read first.
        make_tool_card(other, "700M");
        put_file(other, "other", "/ext/other.txt");
    }
    const std::string& back = c.other_card ? other.path : card.path;
    Boot run = boot(card.path, [&](Storage* storage) {
        write_file(storage, "/ext/synced.txt", "synced");
        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(reader, "/ext/data.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        File* writer = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(writer, "/ext/w.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_write(writer, "before", 6), 6u);
        // Draws the line between what must survive and what may be lost: "before" is on the card,
        // while the nine bytes written next are still held in memory and never synced. The same
        // card is later expected to hold "before" alone.
        EXPECT_TRUE(storage_file_sync(writer));
        EXPECT_EQ(storage_file_write(writer, "-unsynced", 9), 9u);
        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext"));
        File* backup = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(backup, "/bkp/old.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        char buffer[16];

        card_out();
        if(c.noticed) {
            // The first transfer discovers the loss and answers FSE_INTERNAL. From then on old
            // handles give FSE_INVALID_PARAMETER, as their volume is gone, and access by path
            // gives FSE_NOT_READY, as no card can be brought up.
            EXPECT_EQ(storage_file_read(reader, buffer, sizeof(buffer)), 0u);
            EXPECT_EQ(storage_file_get_error(reader), FSE_INTERNAL);
            EXPECT_FALSE(vorn_hal_sd_alive());
            EXPECT_EQ(storage_file_write(writer, "x", 1), 0u);
            EXPECT_EQ(storage_file_get_error(writer), FSE_INVALID_PARAMETER);
            EXPECT_EQ(storage_common_stat(storage, "/ext/data.txt", nullptr), FSE_NOT_READY);
            EXPECT_EQ(write_result(storage, "/ext/new.txt"), FSE_NOT_READY);
            EXPECT_EQ(storage_common_mkdir(storage, "/ext/dir"), FSE_NOT_READY);
            uint64_t total = 0;
            bool read_only = false;
            EXPECT_EQ(fs_info(storage, "/ext", &total, &read_only), FSE_NOT_READY);
            SDInfo info{};
            EXPECT_EQ(sd_info(storage, "/ext", &info), FSE_NOT_READY);
            EXPECT_EQ(info.product_name[0], '\0');
            // The service still counts both storages as mounted.
            EXPECT_EQ(send_path(storage, StorageCommandSDStatus, "/ext"), FSE_OK);
            EXPECT_FALSE(vorn_hal_sd_alive());
        }

        card_in(back);
        const std::string first = std::string(c.first) + (std::string(c.first) == "/bkp" ? "/old.txt" : "/data.txt");
        // Without an access during the removal, the service still believes in the old card. One
        // failed access is the price of finding out; the next one brings up the card now in the
        // slot.
        if(!c.noticed) {
            // The card came back idle: the first transfer finds it so.
            EXPECT_EQ(read_file_error(storage, first.c_str()), FSE_INTERNAL);
            EXPECT_FALSE(vorn_hal_sd_alive());
        }
        EXPECT_EQ(read_file(storage, first.c_str()), "kept");
        EXPECT_TRUE(vorn_hal_sd_alive());

        // Asked after the volume works again, the moment at which an old handle could wrongly come
        // back to life and act on clusters of a card it was not opened on.
        EXPECT_EQ(storage_file_read(reader, buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(storage_file_get_error(reader), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_file_write(writer, "after", 5), 0u);
        EXPECT_EQ(storage_file_get_error(writer), FSE_INVALID_PARAMETER);
        EXPECT_FALSE(storage_file_sync(writer));
        EXPECT_FALSE(storage_dir_read(dir, nullptr, buffer, sizeof(buffer)));
        EXPECT_EQ(storage_file_get_error(dir), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_file_read(backup, buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(storage_file_get_error(backup), FSE_INVALID_PARAMETER);
        // Closing a dead handle reports failure, but the handle still has to be freed.
        EXPECT_FALSE(storage_file_close(writer));
        storage_file_free(writer);
        storage_file_free(reader);
        storage_file_free(dir);
        storage_file_free(backup);

        if(c.other_card) {
            // Neither synced.txt nor w.txt may appear, which would mean cached state of the first
            // card had been written to this one.
            EXPECT_EQ(sorted(list_dir(storage, "/ext")), (std::vector<std::string>{"data.txt", "other.txt"}));
            EXPECT_EQ(read_file(storage, "/ext/other.txt"), "other");
        } else {
            EXPECT_EQ(sorted(list_dir(storage, "/ext")), (std::vector<std::string>{"data.txt", "synced.txt", "w.txt"}));
            EXPECT_EQ(read_file(storage, "/ext/synced.txt"), "synced");
            EXPECT_EQ(read_file(storage, "/ext/w.txt"), "before");
        }
        EXPECT_EQ(read_file(storage, "/bkp/old.txt"), "kept");
        // The backup returns read-only after being brought up again, as it was after the start.
        EXPECT_EQ(write_result(storage, "/bkp/new.txt"), FSE_DENIED);
        write_file(storage, "/ext/after.txt", "after");
        EXPECT_EQ(read_file(storage, "/ext/after.txt"), "after");
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{});
    // Checks the card that ended up in the slot, since that is the one written to last.
    expect_main_volume_clean(c.other_card ? other : card);
}

// A card coming back unnoticed is tried with the other card, where mistaking it for the old one
// would do harm. Each situation runs with either storage first, because that access triggers the
// recovery for both.
INSTANTIATE_TEST_SUITE_P(
    Cards,
    StorageExtRemovalTest,
    testing::Values(
        RemovalCase{"SameCardExtFirst", true, false, "/ext"},
        RemovalCase{"SameCardBkpFirst", true, false, "/bkp"},
        RemovalCase{"OtherCardExtFirst", true, true, "/ext"},
        RemovalCase{"OtherCardBkpFirst", true, true, "/bkp"},
        RemovalCase{"SwappedUnnoticedExtFirst", false, true, "/ext"},
        RemovalCase{"SwappedUnnoticedBkpFirst", false, true, "/bkp"}
    ),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); }
);

// Without a card there is nothing to lay out; a card put back after it was
// missed can be laid out anew at once, before anything else has used it.
TEST(StorageExtPartition, CardPutBackCanBeRepartitioned) {
    CardImage card("putback");
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [&](Storage* storage) {
        // Done while the card is still in, and it has to hold across the removal: the layout
        // command after the card's return would otherwise be denied.
        set_backup_read_only(storage, false);
        card_out();
        EXPECT_EQ(read_file_error(storage, "/ext/data.txt"), FSE_INTERNAL);
        EXPECT_FALSE(vorn_hal_sd_alive());
        // With an empty slot the command fails on the hardware and not on its permission check,
        // which was passed.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_INTERNAL);
        card_in(card.path);
        // No read or status request comes in between, so the command itself has to bring the card
        // up.
        EXPECT_EQ(send_path(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
        EXPECT_EQ(list_dir(storage, "/ext"), std::vector<std::string>{});
        write_file(storage, "/ext/new.txt", "new");
        EXPECT_EQ(read_file(storage, "/ext/new.txt"), "new");
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{"disk_ioctl failed: 3"});
}

// Pulls the card when the card sees its `at`-th block write command.
struct PullAtWrite {
    uint32_t at;
    uint32_t writes = 0;

    static void on_command(uint32_t index, uint32_t, void* context) {
        auto* pull = static_cast<PullAtWrite*>(context);
        // The counter moves only for write commands, and the comparison is for equality, so the
        // card is pulled once although later writes go on counting. With at = 3, the first two
        // write commands pass and the third takes the card away.
        if((index == SimCardCmdWriteBlock || index == SimCardCmdWriteMultipleBlock) && ++pull->writes == pull->at) {
            card_out();
        }
    }
};

// The card leaves in the middle of a large write: the write answers what
// reached the card and FSE_INTERNAL, the handle is dead from then on, and
// once the card is back what was written and closed before is all there.
TEST(StorageExtFault, CardPulledDuringAWrite) {
    CardImage card("pulled");
    make_tool_card(card, "600M");
    Boot run = boot(card.path, [&](Storage* storage) {
        write_file(storage, "/ext/synced.txt", "synced");
        std::string big(256 * 1024, 'b');
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/big.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // Late enough for part of the data to have gone out, early enough to lie within the 512
        // sectors of the big write.
        PullAtWrite pull{3};
        sim_card_set_command_hook(PullAtWrite::on_command, &pull);
        EXPECT_LT(storage_file_write(file, big.data(), big.size()), big.size());
        sim_card_set_command_hook(nullptr, nullptr);
        // Proves that the pull took place during the write; otherwise the short count could have
        // another cause.
        EXPECT_GE(pull.writes, 3u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INTERNAL);
        EXPECT_FALSE(vorn_hal_sd_alive());
        EXPECT_FALSE(storage_file_sync(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_common_stat(storage, "/ext/synced.txt", nullptr), FSE_NOT_READY);

        card_in(card.path);
        // Having the card back does not revive the handle, although its file may exist on the card
        // in part.
        EXPECT_EQ(storage_file_write(file, "b", 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        EXPECT_FALSE(storage_file_close(file));
        storage_file_free(file);
        EXPECT_EQ(read_file(storage, "/ext/synced.txt"), "synced");
        EXPECT_EQ(read_file(storage, "/ext/data.txt"), "kept");
        EXPECT_EQ(read_file(storage, "/bkp/old.txt"), "kept");
        // The same large content as the interrupted write, now complete, shows that the space
        // handling of the volume survived the pull.
        write_file(storage, "/ext/after.txt", big);
        EXPECT_EQ(read_file(storage, "/ext/after.txt"), big);
    });
    EXPECT_EQ(run.storage_lines, std::vector<std::string>{});
    EXPECT_NE(run.log.find("sdmmc_write_blocks_dma call failed"), std::string::npos) << log_visible(run.log);
    expect_main_volume_clean(card);
}

// The log fragment tells how the host noticed: a CRC or data timeout ends the transfer with an
// error, a stall runs into the host's own time limit, and a command without response makes the
// call itself fail before data moves.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    StorageExtFaultTest,
    testing::Values(
        FaultCase{"ReadCrc", SimCardFaultDataCrc, SimCardTransferRead, "DMA operation error"},
        FaultCase{"ReadStall", SimCardFaultStall, SimCardTransferRead, "DMA operation timeout"},
        FaultCase{"ReadNoResponse", SimCardFaultCommand, SimCardTransferRead, "call failed"},
        FaultCase{"WriteCrc", SimCardFaultDataCrc, SimCardTransferWrite, "DMA operation error"},
        FaultCase{"WriteTimeout", SimCardFaultDataTimeout, SimCardTransferWrite, "DMA operation error"},
        FaultCase{"WriteStall", SimCardFaultStall, SimCardTransferWrite, "DMA operation timeout"}
    ),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); }
);

} // namespace
