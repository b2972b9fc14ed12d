// Shared pieces of the update_lib tests: a storage service on a formatted
// RAM disk, documents of a given nesting depth, reference CRCs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "storage_test_support.h"
#include <storage/storage.h>
#include <vorn_hal_version.h>

namespace update_lib_test {

// Runs `body` with the storage service on a freshly formatted disk and the
// simulated board's identity read (hardware target 22).
inline void with_storage(const std::function<void(Storage*)>& body) {
    std::vector<uint8_t> disk = storage_test::formatted_disk();
    storage_test::run_with_storage(disk, [&](Storage* storage) {
        vorn_hal_version_init();
        body(storage);
    });
}

// zlib's CRC-32 as the reference for the device's own.
inline uint32_t reference_crc(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// `members` (the text inside the braces) plus a member "deep" nested so that
// the whole document has `depth` levels (at least 2).
inline std::string nested_document(const std::string& members, size_t depth) {
    std::string deep = std::string(depth - 1, '[') + std::string(depth - 1, ']');
    return "{" + members + (members.empty() ? "" : ", ") + "\"deep\": " + deep + "}";
}

} // namespace update_lib_test
