// Helpers for the archive tests: compressing with the real coders, host
// files and folders, running tools, and the storage service on a card image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool_run.h"
#include <host_file.h>
#include <storage/storage.h>

namespace archive_test {

// Raw heatshrink data made by the library's own encoder.
std::string heatshrink_compress(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2);
// The container the tar archive reads: "HSDS", version 1, window, look-ahead, data.
std::string heatshrink_container(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2);
// A gzip member made with zlib.
std::string gzip_compress(const std::string& data);

// Bytes that compress a little but not to nothing.
std::string pattern(size_t size, uint32_t seed);

void write_host_file(const std::string& path, const std::string& content);

// A folder under the test temp folder, removed with its content at the end.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Every file and folder below `root` (relative paths, folders with a
// trailing "/"), sorted, from the host and from a storage folder.
std::vector<std::string> host_tree(const std::string& root);
std::vector<std::string> storage_tree(Storage* storage, const std::string& root);

// A card image made by card_tool (`size` as card_tool takes it).
void make_card(const std::string& card, const char* size);
// Boots the storage service over the card back-end on the simulated card
// and runs `body`; the volumes are written back before it returns. Returns
// the log.
std::string boot_card(const std::string& card, const std::function<void(Storage*)>& body);

} // namespace archive_test
