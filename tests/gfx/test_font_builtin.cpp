// The built-in fonts and the font files of the apps_assets tree: their
// metrics and code points, glyph boxes inside the line, the front display's
// texts in the 5-pixel font, and the generated sources against what the font
// assets give now.
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_text.h>

#include <gfx_host_fs.h>
#include <gtest/gtest.h>
#include <tool_run.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <host_file.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Font {
    const char* name;
    const lv_font_t* font;
    int32_t line_height;
    int32_t base_line;
};

// A font file of the apps_assets tree, read through the library's loader.
const lv_font_t* tree_font(const char* name) {
    static const bool registered = (gfx_host_fs_register('H'), true);
    (void)registered;
    const std::string path = std::string("H:" APPS_ASSETS_DIR "/shared/fonts/") + name + ".font";
    const lv_font_t* font = lv_binfont_create(path.c_str());
    EXPECT_NE(font, nullptr) << path << " does not load";
    return font;
}

// The built-in ones, then the tree's (loaded once, kept for the run).
const std::vector<Font>& fonts() {
    static const std::vector<Font> all = {
        {"nolt_regular_5", &lv_font_nolt_regular_5, 9, 2},
        {"nolt_regular_7", &lv_font_nolt_regular_7, 11, 2},
        {"nolt_regular_9", &lv_font_nolt_regular_9, 13, 2},
        {"nolt_bold_10 (file)", tree_font("nolt_bold_10"), 14, 2},
        {"nolt_regular_14 (file)", tree_font("nolt_regular_14"), 20, 4},
    };
    return all;
}

struct Range {
    uint32_t first;
    uint32_t last;
};

// What every built-in font holds: printable ASCII without the grave accent,
// the chosen Latin-1 letters and signs, the Cyrillic capitals and small
// letters with Ё ё and the Ukrainian letters.
const Range required[] = {
    {0x20, 0x5F},   {0x61, 0x7E},   {0xA9, 0xA9},   {0xAB, 0xAB},   {0xB0, 0xB1},   {0xBB, 0xBB},   {0xC4, 0xC4},
    {0xC9, 0xC9},   {0xD6, 0xD7},   {0xDC, 0xDC},   {0xDF, 0xE0},   {0xE2, 0xE2},   {0xE4, 0xE4},   {0xE7, 0xEA},
    {0xF4, 0xF4},   {0xF6, 0xF7},   {0xFC, 0xFC},   {0x401, 0x401}, {0x404, 0x404}, {0x406, 0x407}, {0x410, 0x44F},
    {0x451, 0x451}, {0x454, 0x454}, {0x456, 0x457}, {0x490, 0x491},
};

bool is_required(uint32_t letter) {
    for(const Range& r : required) {
        if(letter >= r.first && letter <= r.last)
            return true;
    }
    return false;
}

TEST(GfxBuiltinFonts, LineHeightAndBaseLine) {
    for(const Font& b : fonts()) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.font, nullptr);
        EXPECT_EQ(b.font->line_height, b.line_height);
        EXPECT_EQ(lv_font_get_line_height(b.font), b.line_height);
        EXPECT_EQ(b.font->base_line, b.base_line);
    }
}

// Every required code point has a glyph, and the fonts hold nothing else
// (the grave accent in particular).
TEST(GfxBuiltinFonts, HoldExactlyTheRequiredCodePoints) {
    for(const Font& b : fonts()) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.font, nullptr);
        for(const Range& r : required) {
            for(uint32_t letter = r.first; letter <= r.last; letter++) {
                lv_font_glyph_dsc_t dsc;
                EXPECT_TRUE(lv_font_get_glyph_dsc(b.font, &dsc, letter)) << "U+" << std::hex << letter;
                EXPECT_GT(lv_font_get_glyph_width(b.font, letter), 0) << "U+" << std::hex << letter;
            }
        }
        lv_font_glyph_dsc_t dsc;
        EXPECT_FALSE(lv_font_get_glyph_dsc(b.font, &dsc, 0x60));
        EXPECT_EQ(lv_font_get_glyph_width(b.font, 0x60), 0);
        for(uint32_t i = 0; i < b.font->range_count; i++) {
            const lv_font_range_t& r = b.font->ranges[i];
            for(uint32_t letter = r.range_start; letter < r.range_start + r.range_length; letter++) {
                EXPECT_TRUE(is_required(letter)) << "extra glyph U+" << std::hex << letter;
            }
        }
    }
}

// Each glyph's box lies inside the line (from its top down to its bottom)
// and inside its own advance, its bitmap inside the font's bitmap bytes, and
// every glyph but the space sets at least one pixel.
TEST(GfxBuiltinFonts, GlyphsLieInsideTheLine) {
    for(const Font& b : fonts()) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.font, nullptr);
        const int32_t ascent = b.line_height - b.base_line;
        for(const Range& r : required) {
            for(uint32_t letter = r.first; letter <= r.last; letter++) {
                SCOPED_TRACE(testing::Message() << "U+" << std::hex << letter);
                lv_font_glyph_dsc_t dsc;
                ASSERT_TRUE(lv_font_get_glyph_dsc(b.font, &dsc, letter));
                EXPECT_GE(ascent - (dsc.ofs_y + dsc.box_h), 0) << "above the line's top";
                EXPECT_GE(dsc.ofs_y, -b.base_line) << "below the line's bottom";
                EXPECT_GE(dsc.ofs_x, 0);
                EXPECT_LE(dsc.ofs_x + dsc.box_w, dsc.adv_w);
                const size_t bytes = size_t(dsc.box_h) * ((size_t(dsc.box_w) * dsc.bpp + 7) / 8);
                bool inked = false;
                if(bytes != 0) {
                    ASSERT_GE(dsc.bitmap, b.font->bitmaps);
                    ASSERT_LE(dsc.bitmap + bytes, b.font->bitmaps + b.font->bitmap_size);
                    for(size_t i = 0; i < bytes; i++)
                        inked = inked || dsc.bitmap[i] != 0;
                }
                EXPECT_EQ(inked, letter != ' ');
            }
        }
    }
}

int32_t width(const char* text) {
    return lv_text_get_width(text, uint32_t(strlen(text)), &lv_font_nolt_regular_5, 0);
}

// The front display is 72 pixels wide. A result screen shows its text beside
// an 8-pixel icon with a 2-pixel gap; the install screen shows its title and
// the percentage in one row.
TEST(GfxBuiltinFonts, FrontTextsFitTheFrontDisplay) {
    constexpr int32_t display_width = 72;
    constexpr int32_t icon_and_gap = 8 + 2;
    for(const char* text : {"Update failed", "Update completed", "Restarting device"}) {
        EXPECT_LE(icon_and_gap + width(text), display_width) << text;
    }
    const int32_t title = width("Installing update");
    for(unsigned percent = 0; percent <= 100; percent++) {
        char label[8];
        snprintf(label, sizeof label, "%u%%", percent);
        EXPECT_LE(title + width(label), display_width) << label;
    }
}

// The checked-in font data equals what the assets give now: the drawn font's
// BDF file and the three generated sources.
TEST(GfxBuiltinFonts, GeneratedSourcesMatchTheAssets) {
    const std::filesystem::path root = SOURCE_DIR;
    std::string dir = std::filesystem::path(testing::TempDir()) / "gen_fonts.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::filesystem::path out = dir;
    const ToolRun run =
        run_tool((root / "scripts/gen_fonts.sh").string() + " --fontconv " FONTCONV_PATH " --out " + out.string());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::filesystem::path pairs[][2] = {
        {"nolt_regular_5.bdf", "assets/fonts/nolt_regular_5.bdf"},
        {"lv_font_nolt_regular_5.cpp", "lib/gfx/src/lv_font_nolt_regular_5.cpp"},
        {"lv_font_nolt_regular_7.cpp", "lib/gfx/src/lv_font_nolt_regular_7.cpp"},
        {"lv_font_nolt_regular_9.cpp", "lib/gfx/src/lv_font_nolt_regular_9.cpp"},
    };
    for(const auto& [made, checked_in] : pairs) {
        const std::string fresh = read_host_file(out / made);
        EXPECT_FALSE(fresh.empty()) << made;
        EXPECT_TRUE(fresh == read_host_file(root / checked_in))
            << checked_in << " differs from what scripts/gen_fonts.sh makes";
    }
    std::filesystem::remove_all(out);
}

} // namespace
