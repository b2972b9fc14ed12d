// Glyph lookup by code point across the boundaries of a font's ranges.
#include <gtest/gtest.h>

#include <vector>

#include <gfx/lv_font.h>

namespace {

// Three ranges with gaps between them; glyph i has advance 10 + i and its
// bitmap at offset 3 * i, so a lookup shows which glyph it found.
const lv_font_range_t kRanges[] = {
    {0x20, 3, 0},  // U+0020-U+0022 -> glyphs 0-2
    {0x41, 2, 3},  // U+0041-U+0042 -> glyphs 3-4
    {0x410, 1, 5}, // U+0410 -> glyph 5
};
const lv_font_glyph_t kGlyphs[] = {
    {0, 10, 1, 1, 0, 0},
    {3, 11, 1, 1, 0, 0},
    {6, 12, 1, 1, 0, 0},
    {9, 13, 1, 1, 0, 0},
    {12, 14, 1, 1, 0, 0},
    {15, 15, 2, 3, -1, -2},
};
const uint8_t kBitmaps[18] = {};
const lv_font_t kFont = {11, 2, 4, 3, kRanges, 6, kGlyphs, sizeof kBitmaps, kBitmaps, nullptr};

TEST(GfxFontLookup, FindsTheGlyphOfEachCodePointAndNoneInTheGaps) {
    const struct {
        uint32_t letter;
        int glyph; // -1: none
    } cases[] = {
        {0x00, -1},
        {0x1F, -1},
        {0x20, 0},
        {0x21, 1},
        {0x22, 2},
        {0x23, -1},
        {0x40, -1},
        {0x41, 3},
        {0x42, 4},
        {0x43, -1},
        {0x40F, -1},
        {0x410, 5},
        {0x411, -1},
        {0x10FFFF, -1},
        {0xFFFFFFFFu, -1},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        lv_font_glyph_dsc_t dsc;
        ASSERT_EQ(lv_font_get_glyph_dsc(&kFont, &dsc, c.letter), c.glyph >= 0);
        EXPECT_EQ(lv_font_get_glyph_width(&kFont, c.letter), c.glyph >= 0 ? 10 + c.glyph : 0);
        if(c.glyph < 0)
            continue;
        EXPECT_EQ(dsc.adv_w, 10 + c.glyph);
        EXPECT_EQ(dsc.bitmap, kBitmaps + 3 * c.glyph);
        EXPECT_EQ(dsc.bpp, 4);
    }
}

TEST(GfxFontLookup, CopiesTheGlyphsBoxAndOffsets) {
    lv_font_glyph_dsc_t dsc;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&kFont, &dsc, 0x410));
    EXPECT_EQ(dsc.box_w, 2);
    EXPECT_EQ(dsc.box_h, 3);
    EXPECT_EQ(dsc.ofs_x, -1);
    EXPECT_EQ(dsc.ofs_y, -2);
    EXPECT_EQ(lv_font_get_line_height(&kFont), 11);
}

// Many one-letter ranges (every third code point) so that the search takes
// several steps; the letters between them have no glyph.
TEST(GfxFontLookup, SearchesManyRanges) {
    for(uint32_t count : {1u, 2u, 7u, 64u, 65u}) {
        SCOPED_TRACE(count);
        std::vector<lv_font_range_t> ranges;
        std::vector<lv_font_glyph_t> glyphs;
        for(uint32_t i = 0; i < count; i++) {
            ranges.push_back({100 + 3 * i, 1, i});
            glyphs.push_back({0, static_cast<uint16_t>(i + 1), 0, 0, 0, 0});
        }
        const lv_font_t font = {10, 2, 1, count, ranges.data(), count, glyphs.data(), 0, nullptr, nullptr};
        for(uint32_t letter = 98; letter < 100 + 3 * count + 2; letter++) {
            const bool has = letter >= 100 && (letter - 100) % 3 == 0 && (letter - 100) / 3 < count;
            EXPECT_EQ(lv_font_get_glyph_width(&font, letter), has ? (letter - 100) / 3 + 1 : 0) << letter;
        }
    }
}

TEST(GfxFontLookup, AFontWithoutRangesHasNoGlyphs) {
    const lv_font_t empty = {10, 2, 1, 0, nullptr, 0, nullptr, 0, nullptr, nullptr};
    lv_font_glyph_dsc_t dsc;
    EXPECT_FALSE(lv_font_get_glyph_dsc(&empty, &dsc, 'A'));
    EXPECT_EQ(lv_font_get_glyph_width(&empty, ' '), 0);
}

} // namespace
