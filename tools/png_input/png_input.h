// Reading a PNG of any type libpng supports as 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // rows top first, 4 bytes a pixel: R, G, B, A
};

// Empty on success, else a one-line reason. Images wider or higher than
// max_side are refused before their pixels are read.
std::string png_read_rgba(const std::string& path, uint32_t max_side, RgbaImage* image);
