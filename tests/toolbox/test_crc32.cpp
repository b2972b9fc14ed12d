// CRC-32 over storage files, against Python's zlib (buffers: test_crc32_buffer.cpp).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dfu_test_support.h"
#include "storage_test_support.h"
#include <storage/storages/storage_fs_api.h>
#include <storage/storages/storage_mem.h>
#include <toolbox/crc32_calc.h>

namespace {

// Compares the CRC-32 that crc32_calc_file computes through the storage service with values from
// Python's zlib and from the zlib library. The parameterized test writes one pattern to a host
// file for Python and to an emulated disk for the code under test, and collects the progress
// reports through record_progress. The large-file test swaps three functions of the storage
// back-end, so that 43 000 000 zeros are read without being stored.
uint32_t python_crc32(const std::string& path) {
    const std::string command =
        "python3 -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' " + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    unsigned long value = 0;
    EXPECT_EQ(fscanf(pipe, "%lu", &value), 1) << command;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return static_cast<uint32_t>(value);
}

struct FileCase {
    size_t size;
    std::vector<uint8_t> progress;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

// Progress only after reads that end on a 512-byte boundary: 136 reports
// from 0 to 99, none for the last 368 bytes.
std::vector<uint8_t> progress_70000() {
    std::vector<uint8_t> progress;
    for(uint64_t position = 512; position <= 70000; position += 512) {
        progress.push_back(static_cast<uint8_t>(position * 100 / 70000));
    }
    return progress;
}

class Crc32File : public testing::TestWithParam<FileCase> {};

void record_progress(uint8_t progress, void* context) {
    static_cast<std::vector<uint8_t>*>(context)->push_back(progress);
}

TEST_P(Crc32File, EqualsPythonZlibWithProgressAt512ByteBoundaries) {
    const FileCase& c = GetParam();
    const std::vector<uint8_t> data = dfu_test::pattern(c.size, 5);
    // The size keeps the cases apart, and the process id keeps parallel runs apart.
    const std::string host_path =
        testing::TempDir() + "crc32_" + std::to_string(c.size) + "_" + std::to_string(getpid());
    dfu_test::write_host_file(host_path, data);
    const uint32_t expected = python_crc32(host_path);
    unlink(host_path.c_str());

    uint32_t crc = 0;
    std::vector<uint8_t> progress;
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        storage_test::write_file(storage, "/ext/data.bin", std::string(data.begin(), data.end()));
        File* file = storage_file_alloc(storage);
        // A failed ASSERT leaves only the lambda, so the expectations after the run are still
        // checked, with crc at 0.
        ASSERT_TRUE(storage_file_open(file, "/ext/data.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        crc = crc32_calc_file(file, record_progress, &progress);
        storage_file_free(file);
    });
    EXPECT_EQ(crc, expected);
    EXPECT_EQ(crc, crc32_calc_buffer(0, data.data(), data.size()));
    EXPECT_EQ(progress, c.progress);
}

// 511 bytes reach no boundary and give no report; 512 bytes give one, 512 * 100 / 512 = 100.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    Crc32File,
    testing::Values(FileCase{0, {}}, FileCase{511, {}}, FileCase{512, {100}}, FileCase{70000, progress_70000()})
);

// A file of 43 000 000 bytes (position * 100 passes 32 bits after
// 42 949 672 bytes), made up by the back-end: zeros, read from a real small
// file's handle.
struct LargeFileBackend {
    static constexpr uint64_t kSize = 43000000;
    // Static, because storage->fs_api keeps pointing here after init returns.
    static FS_Api api;
    // One position shared by all handles; init does not reset it.
    static uint64_t position;

    static uint32_t read(StorageData*, File*, void* buff, uint32_t count) {
        // read and seek both keep position at or below kSize, so the subtraction cannot wrap; at
        // the end of the file n is 0.
        const uint64_t n = std::min<uint64_t>(count, kSize - position);
        std::memset(buff, 0, n);
        position += n;
        return static_cast<uint32_t>(n);
    }
    static bool seek(StorageData*, File*, uint32_t offset, bool from_start) {
        position = std::min<uint64_t>((from_start ? 0 : position) + offset, kSize);
        return true;
    }
    static uint64_t size(StorageData*, File*) {
        return kSize;
    }
    static void init(StorageData* storage, size_t unit) {
        // The memory back-end has to fill fs_api first: its table is then copied and three entries
        // are replaced, so opening, writing and closing still reach the real small file.
        storage_mem_backend.init(storage, unit);
        api = *storage->fs_api;
        api.file.read = read;
        api.file.seek = seek;
        api.file.size = size;
        storage->fs_api = &api;
    }
    static const StorageBackend backend;
};
FS_Api LargeFileBackend::api;
uint64_t LargeFileBackend::position;
const StorageBackend LargeFileBackend::backend = {
    LargeFileBackend::init,
    storage_mem_backend.start,
    storage_mem_backend.make_partitions,
};

TEST(Crc32File, ProgressOfAFileAbove42MBDoesNotWrap) {
    std::vector<uint8_t> progress;
    uint32_t crc = 0;
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(
        disk,
        [&](Storage* storage) {
            storage_test::write_file(storage, "/ext/large.bin", "x");
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/large.bin", FSAM_READ, FSOM_OPEN_EXISTING));
            crc = crc32_calc_file(file, record_progress, &progress);
            storage_file_free(file);
        },
        &LargeFileBackend::backend
    );
    const std::vector<uint8_t> zeros(LargeFileBackend::kSize, 0);
    EXPECT_EQ(crc, crc32(0, zeros.data(), static_cast<uInt>(zeros.size())));
    // 43 000 000 / 512 gives 83 984 whole blocks; the last 192 bytes give no report.
    ASSERT_EQ(progress.size(), LargeFileBackend::kSize / 512);
    // A product cut to 32 bits would break the order: at 42 950 144 bytes it would wrap to 47 104,
    // and the report would fall from 99 to 0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 99);
}

} // namespace
