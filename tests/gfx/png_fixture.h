// Writes small PNG files of several PNG colour types for the tests of
// imgconv, from 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class PngType {
    Rgba8,      // true colour with alpha
    Rgba8Adam7, // the same, interlaced
    Rgb16,      // true colour, 16 bits a channel (pixels must be opaque)
    GreyAlpha8, // grey with alpha (pixels must be grey)
    Grey1,      // black and white, one bit a pixel (pixels opaque, 0 or 255)
    Palette8,   // palette with a tRNS chunk for the alphas
};

// False when libpng fails or the pixels do not fit the type.
bool png_write_fixture(
    const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, PngType type
);
