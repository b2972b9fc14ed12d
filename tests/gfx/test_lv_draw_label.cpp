// Label drawing: lines top to bottom with their spacing, glyphs on the base
// line by their offsets, alignment, wrapping to the box's width, and the
// layer's clip area; white text on a black L8 layer, shown as pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gfx/lv_draw.h>

namespace {

// Line height 6, base line 1. 'A': a solid 2 x 3 box on the base line,
// advance 3; 'g': a 1 x 2 box reaching one row below it, advance 2; ' ': no
// box, advance 2.
const uint8_t kBitmaps[] = {0xC0, 0xC0, 0xC0, 0x80, 0x80};
const lv_font_glyph_t kGlyphs[] = {
    {0, 2, 0, 0, 0, 0},  // ' '
    {0, 3, 2, 3, 0, 0},  // 'A'
    {3, 2, 1, 2, 0, -1}, // 'g'
};
const lv_font_range_t kRanges[] = {{' ', 1, 0}, {'A', 1, 1}, {'g', 1, 2}};
const lv_font_t kFont = {6, 1, 1, 3, kRanges, 3, kGlyphs, sizeof kBitmaps, kBitmaps, nullptr};

constexpr int kWidth = 12;
constexpr int kHeight = 14;

struct Case {
    const char* text;
    lv_text_align_t align;
    int32_t letter_space;
    int32_t line_space;
    lv_area_t coords;
    lv_area_t clip;
    std::vector<std::string> picture; // '#' drawn, '.' untouched
};

std::vector<std::string> draw(const Case& c) {
    std::vector<uint8_t> pixels(kWidth * kHeight, 0);
    lv_layer_t layer{};
    layer.buf = pixels.data();
    layer.color_format = LV_COLOR_FORMAT_L8;
    layer.stride = kWidth;
    layer.buf_area = {0, 0, kWidth - 1, kHeight - 1};
    layer.clip_area = c.clip;
    layer.opa = LV_OPA_COVER;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = &kFont;
    dsc.color = lv_color_white();
    dsc.letter_space = c.letter_space;
    dsc.line_space = c.line_space;
    dsc.align = c.align;
    lv_draw_label(&layer, &dsc, &c.coords, c.text);
    std::vector<std::string> picture;
    for(int y = 0; y < kHeight; y++) {
        std::string row;
        for(int x = 0; x < kWidth; x++)
            row += pixels[y * kWidth + x] == 255 ? '#' : pixels[y * kWidth + x] == 0 ? '.' : '?';
        picture.push_back(row);
    }
    return picture;
}

const lv_area_t kAll = {0, 0, kWidth - 1, kHeight - 1};
const lv_area_t kBox = {1, 1, 10, 12}; // 10 wide

TEST(GfxDrawLabel, PlacesLinesAndGlyphs) {
    const Case cases[] = {
        // Line tops at y 1 and 1 + 6 + 1; the base line 5 below each top.
        {"AgA\nA",
         LV_TEXT_ALIGN_LEFT,
         1,
         1,
         kBox,
         kAll,
         {"............",
          "............",
          "............",
          ".##.....##..",
          ".##.....##..",
          ".##..#..##..",
          ".....#......",
          "............",
          "............",
          "............",
          ".##.........",
          ".##.........",
          ".##.........",
          "............"}},
        // "AgA" fills the 10 pixels; "A" (3 wide) is centred in them, rounding down.
        {"AgA\nA",
         LV_TEXT_ALIGN_CENTER,
         1,
         0,
         kBox,
         kAll,
         {"............",
          "............",
          "............",
          ".##.....##..",
          ".##.....##..",
          ".##..#..##..",
          ".....#......",
          "............",
          "............",
          "....##......",
          "....##......",
          "....##......",
          "............",
          "............"}},
        {"A\nAA",
         LV_TEXT_ALIGN_RIGHT,
         0,
         0,
         kBox,
         kAll,
         {"............",
          "............",
          "............",
          "........##..",
          "........##..",
          "........##..",
          "............",
          "............",
          "............",
          ".....##.##..",
          ".....##.##..",
          ".....##.##..",
          "............",
          "............"}},
        // Wrapped to the 7-pixel box at the spaces; a negative line spacing brings lines closer.
        {"A A A",
         LV_TEXT_ALIGN_LEFT,
         1,
         -2,
         {1, 1, 7, 12},
         kAll,
         {"............",
          "............",
          "............",
          ".##.........",
          ".##.........",
          ".##.........",
          "............",
          ".##.........",
          ".##.........",
          ".##.........",
          "............",
          ".##.........",
          ".##.........",
          ".##........."}},
        // Only the clip area is drawn; a line below it is never reached.
        {"AgA\nA",
         LV_TEXT_ALIGN_LEFT,
         1,
         1,
         kBox,
         {2, 4, 8, 5},
         {"............",
          "............",
          "............",
          "............",
          "..#.....#...",
          "..#..#..#...",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............"}},
        // A box starting above the layer: the first line is off it, the second's top at y 0.
        {"A\nA",
         LV_TEXT_ALIGN_LEFT,
         0,
         0,
         {3, -6, 10, 12},
         kAll,
         {"............",
          "............",
          "...##.......",
          "...##.......",
          "...##.......",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............"}},
        // Letters the font lacks are skipped and take no room.
        {"AxA",
         LV_TEXT_ALIGN_LEFT,
         0,
         0,
         kBox,
         kAll,
         {"............",
          "............",
          "............",
          ".##.##......",
          ".##.##......",
          ".##.##......",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............",
          "............"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> picture = draw(c);
        EXPECT_EQ(picture, c.picture) << [&] {
            std::string shown;
            for(const std::string& row : picture)
                shown += row + "\n";
            return shown;
        }();
    }
}

} // namespace
