// UTF-8 decoding, text widths, line breaks and wrapping, and text sizes, in
// a proportional font made by hand (every letter its own advance).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_fixture.h"
#include <gfx/lv_text.h>

using gfx_test::HandFont;

namespace {

// Line height 10. 'x' and '#' are not in the font.
HandFont& text_font() {
    static HandFont font(
        {
            {' ', 2},
            {'a', 3},
            {'b', 4},
            {'c', 5},
            {'i', 1},
            {0x41F, 5}, // П
            {0x440, 4}, // р
            {0x438, 4}, // и
            {0x432, 4}, // в
            {0x435, 4}, // е
            {0x442, 4}, // т
            {0x43C, 6}, // м
        },
        10,
        2
    );
    return font;
}

const lv_font_t* font() {
    return &text_font().font;
}

std::vector<uint32_t> decode(const std::string& text) {
    std::vector<uint32_t> letters;
    uint32_t index = 0;
    for(uint32_t letter; (letter = lv_text_utf8_next(text.c_str(), &index)) != 0;)
        letters.push_back(letter);
    EXPECT_EQ(index, text.size()) << "every byte is consumed";
    return letters;
}

TEST(GfxTextUtf8, DecodesAndReplacesMalformedSequencesByteByByte) {
    const uint32_t R = 0xFFFD;
    const struct {
        const char* text;
        std::vector<uint32_t> letters;
    } cases[] = {
        {"", {}},
        {"Ab", {'A', 'b'}},
        {"\xD0\x9F", {0x41F}},                                  // П
        {"Привет", {0x41F, 0x440, 0x438, 0x432, 0x435, 0x442}}, // 2-byte Cyrillic
        {"Ёё", {0x401, 0x451}},
        {"\xC2\xA0", {0xA0}},
        {"\xE2\x82\xAC", {0x20AC}}, // €
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\x80", {R}}, // lone continuation byte
        {"a\xBF"
         "b",
         {'a', R, 'b'}},
        {"\xD0", {R}}, // cut off by the end
        {"\xD0"
         "A",
         {R, 'A'}}, // cut off by an ASCII letter
        {"\xE2\x82", {R, R}},
        {"\xE2\x82"
         "a",
         {R, R, 'a'}},
        {"\xC0\x80", {R, R}}, // overlong NUL
        {"\xC1\xBF", {R, R}},
        {"\xE0\x80\xAF", {R, R, R}},               // overlong 3-byte
        {"\xF0\x80\x80\xAF", {R, R, R, R}},        // overlong 4-byte
        {"\xED\xA0\x80", {R, R, R}},               // surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},        // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", {R, R, R, R, R}}, // 5-byte form
        {"\xFF\xFE", {R, R}},
        {"\xD0\xD0\x9F", {R, 0x41F}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), c.letters);
    }
}

TEST(GfxTextUtf8, StaysAtTheTerminator) {
    uint32_t index = 1;
    EXPECT_EQ(lv_text_utf8_next("a", &index), 0u);
    EXPECT_EQ(index, 1u);
}

TEST(GfxTextWidth, AddsAdvancesAndTheLetterSpaceBetweenGlyphs) {
    const struct {
        const char* text;
        int32_t letter_space;
        int32_t width;
    } cases[] = {
        {"", 0, 0},
        {"", 3, 0},
        {"a", 0, 3},
        {"a", 3, 3}, // no letter space after the last glyph
        {"ab", 0, 7},
        {"ab", 2, 9},
        {"a b", 1, 11},
        {"   ", 0, 6},
        {"x", 1, 0},   // missing glyphs count 0
        {"axb", 1, 8}, // ... and get no letter space
        {"x#a", 2, 3},
        {"Привет", 0, 25},
        {"Привет", 1, 30},
        {"мир", 0, 14},
        {"a\xFF"
         "b",
         0,
         7}, // U+FFFD is not in the font
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lv_text_get_width(c.text, static_cast<uint32_t>(strlen(c.text)), font(), c.letter_space), c.width);
    }
    // Only the first len bytes count.
    EXPECT_EQ(lv_text_get_width("abc", 2, font(), 0), 7);
    EXPECT_EQ(lv_text_get_width("Привет", 4, font(), 0), 9);
    EXPECT_EQ(lv_font_get_glyph_width(font(), ' '), 2);
}

// The lines of a text, as lv_text_get_next_line cuts them.
std::vector<std::string> lines_of(const std::string& text, int32_t max_width, int32_t letter_space) {
    std::vector<std::string> lines;
    uint32_t start = 0;
    for(int guard = 0; guard < 100; guard++) {
        uint32_t next = 0;
        const uint32_t length = lv_text_get_next_line(text.c_str() + start, font(), letter_space, max_width, &next);
        lines.push_back(text.substr(start, length));
        EXPECT_GE(next, length);
        const bool newline = start + length < text.size() && text[start + length] == '\n';
        start += next;
        if(start >= text.size() && !newline)
            break;
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(GfxTextLines, BreakAtNewlinesAndWrapAtSpaces) {
    const int32_t none = LV_COORD_MAX;
    const struct {
        const char* text;
        int32_t max_width;
        int32_t letter_space;
        Lines lines;
    } cases[] = {
        {"", none, 0, {""}},
        {"ab", none, 0, {"ab"}},
        {"ab\ncd", none, 0, {"ab", "cd"}},
        {"ab\n", none, 0, {"ab", ""}},
        {"\n", none, 0, {"", ""}},
        {"a\n\nb", none, 0, {"a", "", "b"}},
        {"ab ab ab", none, 0, {"ab ab ab"}},
        // "ab" is 7 wide, "ab ab" 16.
        {"ab ab ab", 16, 0, {"ab ab", "ab"}},
        {"ab ab ab", 15, 0, {"ab", "ab", "ab"}},
        {"ab ab ab", 7, 0, {"ab", "ab", "ab"}},
        {"ab ab ab", 100, 0, {"ab ab ab"}},
        {"ab ab", 18, 1, {"ab", "ab"}}, // with letter space "ab ab" is 20 wide
        {"ab ab", 20, 1, {"ab ab"}},
        // A word longer than the width breaks inside the word.
        {"aaaaa", 7, 0, {"aa", "aa", "a"}},
        {"aaa", 7, 1, {"aa", "a"}},
        {"ab", 2, 0, {"a", "b"}}, // every line holds a letter
        {"ab", 0, 0, {"a", "b"}},
        {"c aaaa", 8, 0, {"c", "aa", "aa"}},
        // The space at the break and a line break right after it go with neither line.
        {"ab ab\nb", 8, 0, {"ab", "ab", "b"}},
        {"ab \nab", 7, 0, {"ab", "ab"}},
        {"ab ", 7, 0, {"ab"}},
        {"ab\nab ab", 16, 0, {"ab", "ab ab"}},
        // Missing glyphs take no room.
        {"axxxb a", 7, 0, {"axxxb", "a"}},
        {"Привет мир", 25, 0, {"Привет", "мир"}},
        {"Привет мир", 41, 0, {"Привет мир"}},
        {"Привет", 13, 0, {"При", "вет"}},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.max_width));
        EXPECT_EQ(lines_of(c.text, c.max_width, c.letter_space), c.lines);
    }
}

TEST(GfxTextSize, IsTheWidestLineAndTheLinesWithTheirSpacing) {
    const struct {
        const char* text;
        int32_t letter_space;
        int32_t line_space;
        int32_t max_width;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"", 0, 0, LV_COORD_MAX, 0, 10},
        {"ab", 0, 0, LV_COORD_MAX, 7, 10},
        {"ab", 0, 5, LV_COORD_MAX, 7, 10},
        {"ab\nc", 0, 0, LV_COORD_MAX, 7, 20},
        {"c\nab", 1, 3, LV_COORD_MAX, 8, 23},
        {"ab\n", 0, 2, LV_COORD_MAX, 7, 22},
        {"ab ab ab", 0, 1, 15, 7, 32},
        {"ab ab ab", 0, 1, 16, 16, 21},
        {"Привет мир", 0, 0, 25, 25, 20},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lv_point_t size;
        lv_text_get_size(&size, c.text, font(), c.letter_space, c.line_space, c.max_width);
        EXPECT_EQ(size.x, c.width);
        EXPECT_EQ(size.y, c.height);
    }
}

} // namespace
