// Whole-buffer heatshrink encoding for host tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the encoding of `size` bytes at `data` to `out` (the raw stream,
// no container header). False, with nothing appended, when the coder refuses
// the window / look-ahead pair.
bool heatshrink_encode_append(
    const void* data, size_t size, uint8_t window_sz2, uint8_t lookahead_sz2, std::string* out
);
