// Builds tar archives byte by byte, with every header field under the test's
// control (including broken ones).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tar_test {

struct TarEntry {
    TarEntry(std::string entry_name, char entry_type = '0', std::string entry_data = "")
        : name(std::move(entry_name)), type(entry_type), data(std::move(entry_data)) {}

    std::string name;
    char type;
    std::string data;
    std::string linkname;
    std::string prefix;
    // 8 bytes at offset 257: POSIX "ustar\0" "00" by default.
    std::string magic = std::string(
        "ustar\0"
        "00",
        8
    );
    // Raw 12-byte size field instead of the octal of data.size().
    std::optional<std::string> size_field;
    // Added to the correct checksum.
    int checksum_delta = 0;
};

inline void put_field(std::string& block, size_t offset, size_t size, const std::string& value) {
    std::memcpy(&block[offset], value.data(), value.size() < size ? value.size() : size);
}

inline std::string octal(uint64_t value, size_t digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
    return text;
}

inline std::string tar_header(const TarEntry& entry) {
    std::string block(512, '\0');
    put_field(block, 0, 100, entry.name);
    put_field(block, 100, 8, octal(0644, 7));
    put_field(block, 108, 8, octal(1000, 7));
    put_field(block, 116, 8, octal(1000, 7));
    put_field(block, 124, 12, entry.size_field ? *entry.size_field : octal(entry.data.size(), 11));
    put_field(block, 136, 12, octal(1700000000, 11));
    block[156] = entry.type;
    put_field(block, 157, 100, entry.linkname);
    put_field(block, 257, 8, entry.magic);
    put_field(block, 345, 155, entry.prefix);
    unsigned sum = 8 * ' ';
    for(size_t i = 0; i < 512; i++) {
        if(i < 148 || i >= 156) {
            sum += static_cast<uint8_t>(block[i]);
        }
    }
    put_field(block, 148, 8, octal(sum + entry.checksum_delta, 6) + std::string("\0 ", 2));
    return block;
}

inline std::string padded(const std::string& data) {
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

// The entries, each header followed by its padded data, then two zero blocks
// unless `end_marker` is false.
inline std::string tar_archive(const std::vector<TarEntry>& entries, bool end_marker = true) {
    std::string archive;
    for(const TarEntry& entry : entries) {
        archive += tar_header(entry);
        archive += padded(entry.data);
    }
    if(end_marker) {
        archive += std::string(1024, '\0');
    }
    return archive;
}

// One pax record "<length> <key>=<value>\n".
inline std::string pax_record(const std::string& key, const std::string& value) {
    std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while(std::to_string(length).size() + body.size() != length) {
        length++;
    }
    return std::to_string(length) + body;
}

} // namespace tar_test
