// A converted font and its two outputs: our binary font file and the C++
// source of a built-in font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face.h"

struct CodePointRange {
    uint32_t start;
    uint32_t length;
};

struct FontData {
    int line_height;
    int base_line;
    int bpp;
    std::vector<CodePointRange> ranges; // sorted, apart
    std::vector<Glyph> glyphs;          // one per code point of the ranges, in order
};

// "U+0416".
std::string code_point_name(uint32_t code_point);

std::vector<uint8_t> font_file_bytes(const FontData& font);
// Defines `extern "C" const lv_font_t name`; `origin` goes into the leading comment.
std::string font_cpp_source(const FontData& font, const std::string& name, const std::string& origin);
