#include "archive_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "heatshrink_encode.h"
#include "log_capture.h"
#include "vorn_scenario.h"
#include <fatfs/fatfs.h>
#include <sim/power_stand_in/power_stand_in.h>
#include <sim/sd_card.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>
#include <vorn_hal_sdmmc.h>

namespace fs = std::filesystem;

namespace archive_test {

// Returns the bare compressed bits. The window and lookahead are powers of two, so 8 means 256
// bytes, and a decoder has to be given the same values.
std::string heatshrink_compress(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2) {
    std::string out;
    EXPECT_TRUE(heatshrink_encode_append(data.data(), data.size(), window_sz2, lookahead_sz2, &out));
    return out;
}

// Puts 7 bytes before the stream: the four letters, a 1, and the two sizes a reader needs to set
// up its decoder.
std::string heatshrink_container(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2) {
    std::string header = "HSDS";
    header += static_cast<char>(1);
    header += static_cast<char>(window_sz2);
    header += static_cast<char>(lookahead_sz2);
    return header + heatshrink_compress(data, window_sz2, lookahead_sz2);
}

std::string gzip_compress(const std::string& data) {
    z_stream zs{};
    // Window bits of 31 are 15 for the 32 KiB window plus 16, which makes zlib write a gzip header
    // and trailer.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the settings above, so it is asked after the init. With that much room
    // one deflate call can finish the stream.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the bound to the bytes written, while the stream state still holds the
    // count.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The same size and seed give the same bytes on every run. Letters advance every 13 bytes, so with
// seed 0 offsets 0 to 12 hold 'a' and 13 to 25 hold 'b', except where noise replaces them.
std::string pattern(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1u;
    for(size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        // Mostly text-like runs with some noise.
        data[i] = static_cast<char>((state >> 16) % 7 == 0 ? (state >> 8) : 'a' + (i / 13 + seed) % 26);
    }
    return data;
}

void write_host_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << content;
}

// The process id keeps test processes running side by side apart. Leftovers under the same path
// are removed first, so the folder starts empty.
TempDir::TempDir(const std::string& name)
    : path(testing::TempDir() + "archive_" + name + "_" + std::to_string(getpid())) {
    fs::remove_all(path);
    fs::create_directories(path);
}

TempDir::~TempDir() {
    fs::remove_all(path);
}

std::vector<std::string> host_tree(const std::string& root) {
    std::vector<std::string> entries;
    for(const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        entries.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    // Directory iteration has no fixed order, so the list is sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The prefix is empty or starts with a slash: root "/ext", prefix "/a" and name "b" give the entry
// "a/b". A folder that cannot be opened adds no entries.
static void
storage_walk(Storage* storage, const std::string& root, const std::string& prefix, std::vector<std::string>& out) {
    File* dir = storage_file_alloc(storage);
    std::vector<std::string> folders;
    if(storage_dir_open(dir, (root + prefix).c_str())) {
        FileInfo info;
        char name[256];
        while(storage_dir_read(dir, &info, name, sizeof(name))) {
            std::string relative = prefix.empty() ? name : prefix.substr(1) + "/" + name;
            if(file_info_is_dir(&info)) {
                out.push_back(relative + "/");
                folders.push_back(prefix + "/" + name);
            } else {
                out.push_back(relative);
            }
        }
    }
    // Subfolders are visited only after this handle is freed, so a deep tree needs just one open
    // handle at a time.
    storage_file_free(dir);
    for(const std::string& folder : folders) {
        storage_walk(storage, root, folder, out);
    }
}

std::vector<std::string> storage_tree(Storage* storage, const std::string& root) {
    std::vector<std::string> entries;
    storage_walk(storage, root, "", entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

void make_card(const std::string& card, const char* size) {
    ToolRun run = run_tool(std::string(CARD_TOOL_PATH) + " format " + card + " --size " + size);
    // A fatal assertion leaves only this function; the caller goes on unless it checks for the
    // failure itself.
    ASSERT_EQ(run.status, 0) << run.output;
}

std::string boot_card(const std::string& card, const std::function<void(Storage*)>& body) {
    LogCapture capture;
    vorn_scenario_run([&] {
        capture.attach();
        fatfs_unlink_all_drivers();
        sim_card_set_file(card.c_str());
        // As the device's start-up does: transfers are waited for by polling.
        vorn_hal_sdmmc_init(false);
        Storage* storage = power_stand_in_start_storage(nullptr);
        body(storage);
        vorn_record_close(RECORD_STORAGE);
        f_unmount("0:/");
        f_unmount("1:/");
        capture.detach();
    });
    sim_card_reset();
    return capture.text();
}

} // namespace archive_test
