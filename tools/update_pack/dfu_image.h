// DfuSe files on the host: building one with the identity the updater
// expects, and reading the layout of any file for display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the updater expects of a DFU file's suffix.
constexpr uint16_t kDfuVendor = 0x0483;
constexpr uint16_t kDfuProduct = 0xDF11;
constexpr uint16_t kDfuDevice = 0xFFFF;
constexpr uint16_t kDfuVersion = 0x011A;
// Elements must start on a flash page.
constexpr uint32_t kDfuPageSize = 8192;

constexpr size_t kDfuPrefixSize = 11;
constexpr size_t kDfuTargetPrefixSize = 274;
constexpr size_t kDfuElementHeaderSize = 8;
constexpr size_t kDfuSuffixSize = 16;

struct DfuElement {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// Checks the elements (page-aligned, inside 32 bits, not overlapping);
// answers an error text or "".
std::string dfu_image_check_elements(const std::vector<DfuElement>& elements);

// One target holding `elements` in the given order, the expected identity
// and the suffix CRC.
std::vector<uint8_t> dfu_image_build(const std::vector<DfuElement>& elements);

struct DfuElementInfo {
    uint32_t address = 0;
    uint32_t size = 0;
    uint64_t offset = 0; // of the data in the file
};

struct DfuTargetInfo {
    uint8_t alternate = 0;
    bool named = false;
    std::string name;
    uint32_t declared_size = 0;
    uint32_t declared_elements = 0;
    std::vector<DfuElementInfo> elements;
};

struct DfuInfo {
    std::string signature;
    uint8_t version = 0;
    uint32_t image_size = 0;
    uint8_t target_count = 0;
    std::vector<DfuTargetInfo> targets;
    uint16_t device = 0, product = 0, vendor = 0, dfu_version = 0;
    uint8_t suffix_length = 0;
    uint32_t suffix_crc = 0;
    uint32_t file_crc = 0; // CRC-32 of everything before the suffix's CRC field
    // Rules of the updater's header check that fail, then layout faults.
    std::vector<std::string> problems;
};

// Reads as much of the layout as the file holds.
DfuInfo dfu_image_read(const std::vector<uint8_t>& file);

// "ADDRESS:FILE" with ADDRESS in decimal, 0x hex, 0b binary or 0 octal;
// answers an error text or "".
std::string dfu_image_parse_element_spec(const std::string& spec, uint32_t* address, std::string* path);
