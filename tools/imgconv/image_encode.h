// Encoding RGBA pixels in one of our image colour formats, and writing the
// result as an image file or as C++ source (docs/image-format.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gfx/lv_image_dsc.h>

#include "png_input.h"

struct EncodedImage {
    lv_image_header_t header;
    std::vector<uint8_t> data; // palette (indexed formats) and rows
};

// The colour format named on the command line (I1, I4, L8, RGB888,
// ARGB8888); UNKNOWN for any other name.
lv_color_format_t image_format_from_name(const std::string& name);
const char* image_format_name(lv_color_format_t cf);

// Empty on success, else a one-line reason why the pixels do not fit cf.
std::string image_encode(const RgbaImage& image, lv_color_format_t cf, EncodedImage* encoded);

std::vector<uint8_t> image_file_bytes(const EncodedImage& encoded);
// A `const lv_image_dsc_t name` with its data, made from `source`.
std::string image_cpp_source(const EncodedImage& encoded, const std::string& name, const std::string& source);
