// Byte patterns for test payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// `size` bytes from a fixed-seed generator: the same seed gives the same bytes.
inline std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for(uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

// 0, 1, ..., 255, 0, 1, ...: every byte value, in order.
inline std::vector<uint8_t> every_byte_value(size_t size) {
    std::vector<uint8_t> bytes(size);
    for(size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}
