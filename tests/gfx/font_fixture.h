// Shared pieces of the font tests: fonts put together by hand from a table
// of advances.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime_fixture.h"
#include <gfx/lv_font.h>

namespace gfx_test {

// A font without bitmaps from (code point, advance) pairs; runs of
// consecutive code points share a range.
struct HandFont {
    std::vector<lv_font_range_t> ranges;
    std::vector<lv_font_glyph_t> glyphs;
    lv_font_t font{};

    HandFont(std::vector<std::pair<uint32_t, uint16_t>> advances, int32_t line_height, int32_t base_line) {
        std::sort(advances.begin(), advances.end());
        for(const auto& [letter, adv] : advances) {
            if(ranges.empty() || ranges.back().range_start + ranges.back().range_length != letter)
                ranges.push_back({letter, 0, static_cast<uint32_t>(glyphs.size())});
            ranges.back().range_length++;
            glyphs.push_back({0, adv, 0, 0, 0, 0});
        }
        font.line_height = line_height;
        font.base_line = base_line;
        font.bpp = 1;
        font.range_count = static_cast<uint32_t>(ranges.size());
        font.ranges = ranges.data();
        font.glyph_count = static_cast<uint32_t>(glyphs.size());
        font.glyphs = glyphs.data();
    }
    HandFont(const HandFont&) = delete;
    HandFont& operator=(const HandFont&) = delete;
};

} // namespace gfx_test
