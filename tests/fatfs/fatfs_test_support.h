// Fixtures for the file-system library tests: a card image behind the
// disk-I/O callbacks (with injected faults), real-tool helpers and trees.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tool_run.h"
#include <fatfs/fatfs.h>

namespace fatfs_test {

// The card image the driver serves (one at a time).
struct ImageDisk {
    // Opens an existing image file; registers the driver as "0:/" and "1:/".
    static void attach(const std::string& path);
    static void detach();
    // Fails the write when it answers true (sector, count, data).
    static std::function<bool(uint32_t, uint32_t, const uint8_t*)> fail_write;
    static std::function<bool(uint32_t, uint32_t)> fail_read;
    static bool not_initialised; // status answers STA_NOINIT
    static uint32_t block_size;  // GET_BLOCK_SIZE answer
    static uint64_t reads;       // read calls
    static uint64_t writes;      // write calls
    static uint64_t multi_sector_writes;
};

std::string temp_dir(); // a fresh directory per test

// A sparse image of size bytes with the given partitions (sfdisk lines,
// e.g. "2048,8192,c").
void make_image(const std::string& path, uint64_t size, const std::vector<std::string>& partitions);
struct Partition {
    uint64_t start;
    uint64_t size;
    std::string type;
};
std::vector<Partition> partitions(const std::string& image);
// Copies a partition out to a file of its own (sparse).
void extract_partition(const std::string& image, int index, const std::string& out);
void put_back_partition(const std::string& image, int index, const std::string& in);

// A loop device over part of a file; empty name when none can be had.
struct Loop {
    Loop(const std::string& file, uint64_t offset, uint64_t size);
    ~Loop();
    std::string dev;
};
// A FUSE exFAT mount of a device; ok false when FUSE is unavailable.
struct FuseMount {
    FuseMount(const std::string& dev, bool read_only);
    ~FuseMount();
    bool ok = false;
    std::string dir;
};

// A tree of files: relative path -> content; directories end with '/'.
using Tree = std::map<std::string, std::string>;
Tree sample_tree();
void write_local_tree(const std::string& root, const Tree& tree);
Tree read_local_tree(const std::string& root);
// The tree below a library path ("1:/dir"), names as stored.
Tree read_volume_tree(const std::string& path);
void write_volume_tree(const std::string& root, const Tree& tree);

// Formats a volume through the library with a work area of len bytes.
FRESULT format(const char* vol, uint8_t opt, uint32_t au = 0, uint32_t len = 512);

// Checks an exFAT volume's allocation bitmap against every object's
// clusters; answers "" when exact, or what differs.
std::string exfat_bitmap_problems(const std::string& volume_file);

} // namespace fatfs_test
