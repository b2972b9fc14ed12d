// The label, image, canvas, bar and QR code objects: their texts and sources, the
// sizes they take, and what they draw.
#include <gfx/lv_bar.h>
#include <gfx/lv_canvas.h>
#include <gfx/lv_font_builtin.h>
#include <gfx/lv_image.h>
#include <gfx/lv_label.h>
#include <gfx/lv_qrcode.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "gfx_scenes.h"
#include "lv_qrcode_encoder.h"

namespace {

// A global because the print callback is a plain function with no user data. It outlives each
// test, so SetUp empties it.
std::vector<std::string> log_lines;

// Copies the line, so the pointer need not stay valid after the call. Each call adds one entry,
// which lets tests count messages by the size of the vector.
void capture(lv_log_level_t, const char* line) {
    log_lines.push_back(line);
}

class GfxObjects : public GfxDisplaysTest {
  protected:
    // The base goes first, since it provides the `back` display whose screen is read here.
    // Clearing drops what the previous test logged.
    void SetUp() override {
        GfxDisplaysTest::SetUp();
        log_lines.clear();
        lv_log_register_print_cb(capture);
        scr = lv_display_get_screen_active(back->display);
    }
    void TearDown() override {
        // Unhooked before the base tears down, so that messages from the teardown are not
        // captured.
        lv_log_register_print_cb(nullptr);
        GfxDisplaysTest::TearDown();
    }

    // The font is set on the label itself, which hides any font of the parent. Tests of
    // inheritance have to create their label directly.
    lv_obj_t* label(const char* text, const lv_font_t* font = &lv_font_nolt_regular_7) {
        lv_obj_t* obj = lv_label_create(scr);
        lv_obj_set_style_text_font(obj, font, 0);
        lv_label_set_text(obj, text);
        return obj;
    }

    // Measures with no extra letter or line spacing. With the default width only newlines break
    // the text. Tests compare a label with this result rather than with fixed numbers, so they
    // follow the font.
    static lv_point_t text_size(const char* text, const lv_font_t* font, int32_t max_width = LV_COORD_MAX) {
        lv_point_t size;
        lv_text_get_size(&size, text, font, 0, 0, max_width);
        return size;
    }

    lv_obj_t* scr = nullptr;
};

TEST_F(GfxObjects, LabelCopiesATextAndShowsAStaticOneItself) {
    char text[] = "first";
    lv_obj_t* obj = label(text);
    // Compares addresses, not characters: a different pointer shows that the label holds its own
    // copy.
    EXPECT_NE(lv_label_get_text(obj), text);
    text[0] = 'X';
    EXPECT_STREQ(lv_label_get_text(obj), "first");
    // Source and destination are the same buffer here. A setter that released the old text before
    // copying the new one would read freed memory.
    lv_label_set_text(obj, lv_label_get_text(obj)); // its own text
    EXPECT_STREQ(lv_label_get_text(obj), "first");
    lv_label_set_text_static(obj, text);
    EXPECT_EQ(lv_label_get_text(obj), text);
    // Null reads back as an empty string. It also makes the label let go of the local array, which
    // ends with this function while the label lives until teardown.
    lv_label_set_text(obj, nullptr);
    EXPECT_STREQ(lv_label_get_text(obj), "");
}

TEST_F(GfxObjects, LabelTakesItsTextsSizeAndWrapsByDefault) {
    const char* text = "Installing update\nСтрока два";
    lv_obj_t* content = label(text);
    EXPECT_EQ(lv_label_get_long_mode(content), LV_LABEL_LONG_WRAP);
    lv_point_t size = text_size(text, &lv_font_nolt_regular_7);
    EXPECT_EQ(lv_obj_get_width(content), size.x);
    EXPECT_EQ(lv_obj_get_height(content), size.y);
    EXPECT_EQ(size.y, 2 * lv_font_nolt_regular_7.line_height);

    const char* long_text = "one two three four five six";
    const struct {
        lv_label_long_mode_t mode;
        // 0 means that the count is worked out in the loop from the wrapped height of the text.
        int32_t lines;
    } cases[] = {{LV_LABEL_LONG_WRAP, 0}, {LV_LABEL_LONG_CLIP, 1}};
    for(const auto& c : cases) {
        lv_obj_t* fixed = label(long_text);
        lv_obj_set_width(fixed, 40);
        lv_label_set_long_mode(fixed, c.mode);
        // 11 has to equal the line height of this font: a measured height of 33 would give 3
        // lines. The check below makes sure that there is more than one, as otherwise wrapping and
        // clipping would give the same height.
        int32_t lines = c.lines ? c.lines : text_size(long_text, &lv_font_nolt_regular_7, 40).y / 11;
        EXPECT_GT(text_size(long_text, &lv_font_nolt_regular_7, 40).y, 11) << "the text needs wrapping at 40";
        EXPECT_EQ(lv_obj_get_height(fixed), lines * lv_font_nolt_regular_7.line_height) << c.mode;
    }
}

TEST_F(GfxObjects, LabelSizeFollowsANewTextAndFont) {
    lv_obj_t* obj = label("42%");
    int32_t before = lv_obj_get_width(obj);
    lv_label_set_text(obj, "100%");
    EXPECT_EQ(lv_obj_get_width(obj), text_size("100%", &lv_font_nolt_regular_7).x);
    EXPECT_GT(lv_obj_get_width(obj), before);
    // Only the style changes here; the label has to take its new height without the text being set
    // again.
    lv_obj_set_style_text_font(obj, &lv_font_nolt_regular_9, 0);
    EXPECT_EQ(lv_obj_get_height(obj), lv_font_nolt_regular_9.line_height);
}

TEST_F(GfxObjects, LabelDrawsInItsColourAndInheritsTextStylesFromItsParent) {
    lv_obj_t* parent = lv_obj_create(scr);
    lv_obj_set_style_text_font(parent, &lv_font_nolt_regular_9, 0);
    lv_obj_set_style_text_color(parent, lv_color_hex(0xAAAAAA), 0);
    // Created without label(), which would set a font of its own and leave nothing to inherit.
    lv_obj_t* inherits = lv_label_create(parent);
    lv_label_set_text(inherits, "I");
    lv_refr_now(back->display);
    EXPECT_EQ(lv_obj_get_height(inherits), lv_font_nolt_regular_9.line_height);
    // Counts the drawn pixels. The colour is checked only on pixels that are not black, so without
    // the count an empty area would pass.
    int lit = 0;
    for(int32_t y = 0; y < 13; y++)
        for(int32_t x = 0; x < 8; x++)
            if(back->pixel(x, y) != 0) {
                EXPECT_EQ(back->pixel(x, y), 0xAAu) << x << ", " << y;
                lit++;
            }
    EXPECT_GT(lit, 3) << "the letter was drawn";
}

TEST_F(GfxObjects, ImageTakesItsSourceSizeAndDropsASourceThatFails) {
    lv_obj_t* obj = lv_image_create(scr);
    EXPECT_EQ(lv_image_get_src(obj), nullptr);
    lv_image_set_src(obj, &gfx_icon_chip_i1);
    EXPECT_EQ(lv_image_get_src(obj), &gfx_icon_chip_i1);
    EXPECT_EQ(lv_obj_get_width(obj), 12);
    EXPECT_EQ(lv_obj_get_height(obj), 12);

    char path[] = "/ext/missing.image";
    // A source that fails is not ignored in favour of the old one: the icon set before is gone and
    // the size falls to 0. The next source shows that the object is still usable afterwards.
    lv_image_set_src(obj, path);
    EXPECT_EQ(lv_image_get_src(obj), nullptr);
    EXPECT_FALSE(log_lines.empty()) << "the failure is logged";
    EXPECT_EQ(lv_obj_get_width(obj), 0);

    lv_image_set_src(obj, &gfx_icon_error_i4);
    EXPECT_EQ(lv_obj_get_width(obj), 8);
    lv_image_set_src(obj, nullptr);
    EXPECT_EQ(lv_image_get_src(obj), nullptr);
    EXPECT_EQ(lv_obj_get_height(obj), 0);
}

TEST_F(GfxObjects, ImageDrawsAtItsContentAreaWithItsOpacity) {
    lv_obj_t* obj = lv_image_create(scr);
    lv_obj_set_pos(obj, 10, 10);
    lv_obj_set_style_pad_left(obj, 2, 0);
    lv_obj_set_style_pad_top(obj, 3, 0);
    lv_image_set_src(obj, &gfx_icon_chip_i1);
    lv_refr_now(back->display);
    // 12 pixels of icon plus 2 of left padding. The content starts at 10 + 2 = 12 across and 10 +
    // 3 = 13 down, the origin of the pixels checked here.
    EXPECT_EQ(lv_obj_get_width(obj), 14);
    // The chip's top pins start at its column 3.
    EXPECT_EQ(back->pixel(12 + 3, 13), 0xFFu);
    EXPECT_EQ(back->pixel(12 + 2, 13), 0u);
    lv_obj_set_style_image_opa(obj, LV_OPA_50, 0);
    // The area has to be cleared to black before the icon is blended again. Over the white left
    // from the first drawing, half-opaque white would stay 0xFF.
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(12 + 3, 13), 0x7Fu) << "white at opacity 127 over black";
}

TEST_F(GfxObjects, CanvasShowsItsArgbBufferAndRefusesOtherFormats) {
    // Alpha is the top byte, so the second pixel is white but fully transparent and leaves the
    // frame black. The first four values are the upper row.
    uint32_t pixels[4 * 2] = {
        0xFFFFFFFF, 0x00FFFFFF, 0xFF808080, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    lv_obj_t* canvas = lv_canvas_create(scr);
    EXPECT_TRUE(lv_obj_has_class(canvas, &lv_image_class));
    // The canvas reads this array in place instead of copying it, which is why the write to
    // pixels[3] below shows after an invalidation. The array must therefore last as long as it is
    // drawn.
    lv_canvas_set_buffer(canvas, pixels, 4, 2, LV_COLOR_FORMAT_ARGB8888);
    lv_refr_now(back->display);
    EXPECT_EQ(lv_obj_get_width(canvas), 4);
    EXPECT_EQ(lv_obj_get_height(canvas), 2);
    EXPECT_EQ(back->pixel(0, 0), 0xFFu);
    EXPECT_EQ(back->pixel(1, 0), 0u) << "a transparent pixel";
    EXPECT_EQ(back->pixel(2, 0), 0x80u);
    pixels[3] = 0xFFFFFFFF; // drawn into, then invalidated
    lv_obj_invalidate(canvas);
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(3, 0), 0xFFu);

    // Emptied so that the count below covers only the refused call.
    log_lines.clear();
    lv_canvas_set_buffer(canvas, pixels, 4, 2, LV_COLOR_FORMAT_RGB888);
    EXPECT_EQ(log_lines.size(), 1u);
    EXPECT_EQ(lv_obj_get_width(canvas), 4) << "the old buffer stays";
}

TEST_F(GfxObjects, BarClampsItsValueAndFillsItsShareOfTheTrack) {
    lv_obj_t* bar = lv_bar_create(scr);
    EXPECT_EQ(lv_bar_get_min_value(bar), 0);
    EXPECT_EQ(lv_bar_get_max_value(bar), 100);
    EXPECT_EQ(lv_bar_get_value(bar), 0);
    EXPECT_EQ(lv_obj_get_width(bar), 160);
    EXPECT_EQ(lv_obj_get_height(bar), 10);
    lv_obj_set_size(bar, 100, 4);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    // The fill is the value's share of the range over 100 pixels: 50 in 0..200 gives 25, and 0 in
    // -100..100 gives 100 / 200, so 50. An empty range such as 10..10 has no share to compute and
    // fills nothing.
    const struct {
        int32_t min, max, value;
        int32_t shown;  // the value the bar keeps
        int32_t filled; // pixels of the fill
    } cases[] = {
        {0, 100, 25, 25, 25},
        {0, 100, 100, 100, 100},
        {0, 100, 0, 0, 0},
        {0, 100, 130, 100, 100},
        {0, 100, -5, 0, 0},
        {0, 200, 50, 50, 25},
        {-100, 100, 0, 0, 50},
        {10, 10, 10, 10, 0},
        {50, 20, 30, 50, 0}, // max below min: the range is 50..50
    };
    for(const auto& c : cases) {
        // The range comes first because the value is clamped to it. One bar serves all cases, so
        // going from 100 to 0 also checks that a shrinking fill is erased.
        lv_bar_set_range(bar, c.min, c.max);
        lv_bar_set_value(bar, c.value);
        EXPECT_EQ(lv_bar_get_value(bar), c.shown) << c.min << ".." << c.max << " " << c.value;
        lv_refr_now(back->display);
        for(int32_t x = 0; x < 100; x++)
            ASSERT_EQ(back->pixel(x, 1), x < c.filled ? 0xFFu : 0u)
                << "x " << x << " at " << c.min << ".." << c.max << " " << c.value;
    }
}

TEST_F(GfxObjects, BarIndicatorSitsInTheTracksContentArea) {
    // Padding of 2 leaves a content area of 46 x 6, columns 2..47 and rows 2..7. Half of 46 is 23,
    // so the fill covers columns 2..24; column 25 and row 8 stay black.
    lv_obj_t* bar = lv_bar_create(scr);
    lv_obj_set_size(bar, 50, 10);
    lv_obj_set_style_pad_all(bar, 2, 0);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_bar_set_value(bar, 50);
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(1, 5), 0u);
    EXPECT_EQ(back->pixel(2, 2), 0xFFu);
    EXPECT_EQ(back->pixel(2 + 22, 7), 0xFFu);
    EXPECT_EQ(back->pixel(2 + 23, 7), 0u);
    EXPECT_EQ(back->pixel(2, 8), 0u);
}

TEST_F(GfxObjects, QrCodeDrawsEachModuleScaledToItsSize) {
    lv_obj_t* qr = lv_qrcode_create(scr);
    lv_obj_set_pos(qr, 3, 2);
    EXPECT_EQ(lv_obj_get_width(qr), 100); // the default size, nothing drawn yet
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(3, 2), 0u);
    EXPECT_EQ(back->pixel(60, 30), 0u);

    const char text[] = "https://example.org/q";
    qr_symbol_t symbol;
    // Encodes the same text separately to know which modules to expect. The symbol may have at
    // most 26 modules a side: at scale 3, drawn from y = 2, a larger one would run past the 80
    // rows of the display.
    ASSERT_TRUE(qr_encode((const uint8_t*)text, strlen(text), &symbol));
    ASSERT_EQ(lv_qrcode_update(qr, text, strlen(text)), LV_RESULT_OK);
    // Not black, so that a dark module can be told from a pixel that was never drawn. It is set
    // after the update, so the colour must apply to data already encoded.
    lv_qrcode_set_dark_color(qr, lv_color_hex(0x404040));
    for(int32_t scale : {1, 3}) {
        // A whole multiple of the module count, so each module is an exact square and dividing by
        // the scale finds it: at scale 3 pixels 6 to 8 belong to module 2.
        int32_t size = scale * symbol.size;
        lv_qrcode_set_size(qr, size);
        EXPECT_EQ(lv_obj_get_width(qr), size);
        EXPECT_EQ(lv_obj_get_height(qr), size);
        lv_refr_now(back->display);
        for(int32_t y = 0; y < size; y++)
            for(int32_t x = 0; x < size; x++)
                ASSERT_EQ(back->pixel(3 + x, 2 + y), symbol.dark[y / scale][x / scale] ? 0x40u : 0xFFu)
                    << "scale " << scale << " at " << x << "," << y;
        EXPECT_EQ(back->pixel(3 + size, 2), 0u);
        EXPECT_EQ(back->pixel(2, 2), 0u);
    }
}

TEST_F(GfxObjects, QrCodeRefusesTooMuchDataAndKeepsWhatItShows) {
    lv_obj_t* qr = lv_qrcode_create(scr);
    // One byte fits the smallest symbol, 21 modules a side, so here one pixel is one module and
    // the positions below can be read straight off the QR layout.
    lv_qrcode_set_size(qr, 21);
    // Dark modules are black like the empty frame, so only the light ones prove that the code is
    // still drawn.
    lv_qrcode_set_light_color(qr, lv_color_hex(0xC0C0C0));
    ASSERT_EQ(lv_qrcode_update(qr, "a", 1), LV_RESULT_OK);
    std::string long_text(214, 'x');
    EXPECT_EQ(lv_qrcode_update(qr, long_text.data(), (uint32_t)long_text.size()), LV_RESULT_INVALID);
    // Exactly one message: the accepted update logged nothing and the refused one logged once,
    // naming the size it was given.
    ASSERT_EQ(log_lines.size(), 1u);
    EXPECT_NE(log_lines[0].find("214 bytes"), std::string::npos) << log_lines[0];
    lv_refr_now(back->display);
    EXPECT_EQ(back->pixel(0, 0), 0u);    // the finder's dark corner
    EXPECT_EQ(back->pixel(1, 1), 0xC0u); // its light ring
    EXPECT_EQ(back->pixel(3, 3), 0u);    // its centre
    EXPECT_EQ(back->pixel(7, 7), 0xC0u); // the separator
    EXPECT_EQ(back->pixel(20, 0), 0u);   // the top-right finder
    EXPECT_EQ(back->pixel(21, 0), 0u);   // outside: nothing drawn
}

} // namespace
