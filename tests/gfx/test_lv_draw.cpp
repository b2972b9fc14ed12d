// Colours, areas and software drawing into small RGB888 and L8 layers.
#include <gtest/gtest.h>

#include <array>
#include <string.h>
#include <vector>

#include <gfx/lv_draw.h>

#include "runtime_fixture.h"

namespace {

using gfx_test::log_lines;

// A layer over its own buffer, every byte set to fill; clip = the buffer.
struct TestLayer {
    // The layer's buf points into this vector, so it must keep its size and address after
    // construction. A copied TestLayer would still draw into the first one's bytes, so the tests
    // build each layer in place.
    std::vector<uint8_t> buf;
    lv_layer_t layer{};

    TestLayer(lv_color_format_t cf, int32_t w, int32_t h, uint8_t fill, int32_t x0 = 0, int32_t y0 = 0) {
        // L8 takes one byte per pixel and any other format is laid out as three, so the helper
        // suits L8 and RGB888.
        const uint32_t px_size = cf == LV_COLOR_FORMAT_L8 ? 1 : 3;
        buf.assign((size_t)(w * h) * px_size, fill);
        layer.buf = buf.data();
        layer.color_format = cf;
        // Rows are packed without padding, and l8() and rgb() count on that: they step by the
        // width instead of reading the stride.
        layer.stride = (uint32_t)w * px_size;
        // Area ends are inclusive, hence the - 1: a width of 8 from x0 = 10 ends at 17.
        lv_area_set(&layer.buf_area, x0, y0, x0 + w - 1, y0 + h - 1);
        // Drawing is open to the whole buffer until a test narrows the clip, which it does after
        // construction and before the draw call.
        layer.clip_area = layer.buf_area;
        layer.opa = LV_OPA_COVER;
    }
    int32_t w() const {
        return lv_area_get_width(&layer.buf_area);
    }
    int32_t h() const {
        return lv_area_get_height(&layer.buf_area);
    }
    // Pixel at buffer position (x, y): the luminance, or the colour.
    uint8_t l8(int32_t x, int32_t y) const {
        return buf[(size_t)(y * w() + x)];
    }
    lv_color_t rgb(int32_t x, int32_t y) const {
        const uint8_t* p = &buf[(size_t)(y * w() + x) * 3];
        // The bytes lie in the order blue, green, red, so red is read from the third one.
        return lv_color_make(p[2], p[1], p[0]);
    }
    // Every pixel of an L8 layer, row by row.
    std::vector<uint8_t> rows() const {
        // This is a copy of the raw bytes, so for an RGB888 layer it would hold three entries per
        // pixel.
        return buf;
    }
};

// Packing the channels into 0xRRGGBB undoes lv_color_hex and lets tests compare and print a colour
// as a single number.
uint32_t hex(lv_color_t c) {
    return (uint32_t)c.red << 16 | (uint32_t)c.green << 8 | c.blue;
}

lv_area_t area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    lv_area_t a;
    lv_area_set(&a, x1, y1, x2, y2);
    return a;
}

// The init call has to come first, because the fields not set here, such as the radius and the
// gradient, take their values from it.
lv_draw_rect_dsc_t solid(uint32_t color, lv_opa_t opa, lv_blend_mode_t mode = LV_BLEND_MODE_NORMAL) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_color_hex(color);
    dsc.bg_opa = opa;
    dsc.blend_mode = mode;
    return dsc;
}

// The tests that read log_lines belong to this suite and so run on the shared runtime fixture. The
// colour and area tests do not need it.
class DrawTest : public gfx_test::RuntimeTest {};

// ---- colours, formats, areas ----

TEST(Color, LuminanceKeepsEveryGreyAndWeighsTheChannels) {
    // The counter is wider than a byte on purpose: a uint8_t could never exceed 255 and the loop
    // would not end. The weights 77, 150 and 29 add up to 256, which is why a grey g must come
    // back as exactly g.
    for(uint32_t g = 0; g <= 255; g++)
        EXPECT_EQ(lv_color_luminance(lv_color_make(g, g, g)), g) << g;
    struct Case {
        uint32_t color;
        uint8_t luminance;
    };
    // (77 R + 150 G + 29 B) / 256, rounded to the nearest.
    const Case cases[] = {
        {0xAAAAAA, 0xAA},
        {0x888888, 0x88},
        {0xFF0000, 77},
        {0x00FF00, 149},
        {0x0000FF, 29},
        {0xFFFF00, 226},
    };
    // Worked through for pure green: 150 * 255 / 256 is 149.4, so 149. Yellow adds the red and
    // green weights: 227 * 255 / 256 is 226.1, so 226.
    for(const Case& c : cases)
        EXPECT_EQ(lv_color_luminance(lv_color_hex(c.color)), c.luminance) << std::hex << c.color;
}

TEST(Color, ConstructorsKeepTheChannelsInMemoryOrderBlueGreenRed) {
    const lv_color_t c = lv_color_hex(0x123456);
    uint8_t bytes[3];
    // The memcpy below reads three bytes, so the struct must hold the channels with no padding.
    // RGB888 buffers rely on the same layout.
    static_assert(sizeof(c) == 3);
    memcpy(bytes, &c, 3);
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(hex(lv_color_make(0x12, 0x34, 0x56)), 0x123456u);
    EXPECT_EQ(hex(lv_color_black()), 0x000000u);
    EXPECT_EQ(hex(lv_color_white()), 0xFFFFFFu);
}

TEST(Color, FormatSizesAndImageStrides) {
    struct Case {
        lv_color_format_t cf;
        uint8_t bpp;
        uint32_t palette;
        uint32_t w;
        uint32_t stride;
    };
    // The stride is the row's bits rounded up to whole bytes. Nine I1 pixels need 9 bits and so 2
    // bytes, eight fit in 1, and three I4 pixels need 12 bits and so 2 bytes.
    const Case cases[] = {
        {LV_COLOR_FORMAT_UNKNOWN, 0, 0, 5, 0},
        {LV_COLOR_FORMAT_I1, 1, 2, 9, 2},
        {LV_COLOR_FORMAT_I1, 1, 2, 8, 1},
        {LV_COLOR_FORMAT_I4, 4, 16, 3, 2},
        {LV_COLOR_FORMAT_L8, 8, 0, 5, 5},
        {LV_COLOR_FORMAT_A8, 8, 0, 5, 5},
        {LV_COLOR_FORMAT_RGB888, 24, 0, 2, 6},
        {LV_COLOR_FORMAT_ARGB8888, 32, 0, 3, 12},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(lv_color_format_get_bpp(c.cf), c.bpp) << c.cf;
        EXPECT_EQ(lv_color_format_get_palette_size(c.cf), c.palette) << c.cf;
        EXPECT_EQ(lv_image_stride(c.cf, c.w), c.stride) << c.cf;
    }
}

TEST(Area, SizesOverlapsJoinsAndContainment) {
    // Both ends belong to the area, so 0 to 9 is ten columns and 0 to 3 is four rows.
    const lv_area_t a = area(0, 0, 9, 3);
    EXPECT_EQ(lv_area_get_width(&a), 10);
    EXPECT_EQ(lv_area_get_height(&a), 4);
    struct Case {
        lv_area_t b;
        bool meet;
        lv_area_t overlap;
        lv_area_t join;
        bool b_in_a;
    };
    // The third and fourth areas mark the boundary of an overlap. One starting at (9, 3) shares
    // exactly that pixel with a, while one starting at x = 10 merely touches the last column, 9,
    // and does not meet it. A join still spans both areas when they are apart.
    const Case cases[] = {
        {area(2, 1, 4, 2), true, area(2, 1, 4, 2), area(0, 0, 9, 3), true},
        {area(-3, -2, 0, 0), true, area(0, 0, 0, 0), area(-3, -2, 9, 3), false},
        {area(9, 3, 12, 8), true, area(9, 3, 9, 3), area(0, 0, 12, 8), false},
        {area(10, 0, 12, 3), false, {}, area(0, 0, 12, 3), false},
        {area(0, 4, 9, 5), false, {}, area(0, 0, 9, 5), false},
        {area(0, 0, 9, 3), true, area(0, 0, 9, 3), area(0, 0, 9, 3), true},
    };
    for(const Case& c : cases) {
        lv_area_t out;
        ASSERT_EQ(lv_area_intersect(&out, &a, &c.b), c.meet) << c.b.x1 << "," << c.b.y1;
        // When the areas do not meet, the contents of out are left unchecked, so those cases carry
        // an empty overlap.
        if(c.meet) {
            EXPECT_EQ(memcmp(&out, &c.overlap, sizeof(out)), 0) << c.b.x1 << "," << c.b.y1;
        }
        lv_area_join(&out, &a, &c.b);
        EXPECT_EQ(memcmp(&out, &c.join, sizeof(out)), 0) << c.b.x1 << "," << c.b.y1;
        // The order of the arguments matters: the question is whether the first area lies inside
        // the second. An area counts as inside itself, as the last case shows.
        EXPECT_EQ(lv_area_is_in(&c.b, &a), c.b_in_a) << c.b.x1 << "," << c.b.y1;
    }
}

TEST(Draw, DescriptorDefaults) {
    lv_draw_rect_dsc_t rect;
    // Filling the descriptor with a non-zero pattern first exposes a field that the init function
    // skips; on zeroed memory a missing zero default would go unnoticed.
    memset(&rect, 0xA5, sizeof(rect));
    lv_draw_rect_dsc_init(&rect);
    EXPECT_EQ(rect.radius, 0);
    EXPECT_EQ(hex(rect.bg_color), 0u);
    EXPECT_EQ(rect.bg_opa, LV_OPA_COVER);
    EXPECT_EQ(rect.bg_grad.dir, LV_GRAD_DIR_NONE);
    EXPECT_EQ(rect.bg_grad.stops_count, 0);
    EXPECT_EQ(rect.blend_mode, LV_BLEND_MODE_NORMAL);

    lv_draw_image_dsc_t image;
    memset(&image, 0xA5, sizeof(image));
    lv_draw_image_dsc_init(&image);
    EXPECT_EQ(image.opa, LV_OPA_COVER);
    // Opacity is full but recolouring is fully transparent, so an image drawn with the defaults
    // shows its own colours.
    EXPECT_EQ(image.recolor_opa, LV_OPA_TRANSP);
    EXPECT_EQ(image.blend_mode, LV_BLEND_MODE_NORMAL);

    lv_draw_label_dsc_t label;
    memset(&label, 0xA5, sizeof(label));
    lv_draw_label_dsc_init(&label);
    EXPECT_EQ(label.font, nullptr);
    EXPECT_EQ(hex(label.color), 0u);
    EXPECT_EQ(label.opa, LV_OPA_COVER);
    EXPECT_EQ(label.letter_space, 0);
    EXPECT_EQ(label.line_space, 0);
    EXPECT_EQ(label.align, LV_TEXT_ALIGN_AUTO);
    EXPECT_EQ(label.blend_mode, LV_BLEND_MODE_NORMAL);
}

// ---- blending ----

TEST_F(DrawTest, OneFillBlendsByTheDocumentedFormula) {
    struct Case {
        const char* what;
        lv_color_format_t cf;
        // Being a byte fill, 0x5A on an RGB888 layer means the background colour 0x5A5A5A.
        uint8_t bg;     // every byte of the background
        uint32_t color; // 0xRRGGBB
        lv_opa_t opa;   // the fill's
        lv_opa_t layer; // the layer's
        lv_blend_mode_t mode;
        uint32_t expect; // L8: the luminance; RGB888: 0xRRGGBB
    };
    const lv_blend_mode_t N = LV_BLEND_MODE_NORMAL, A = LV_BLEND_MODE_ADDITIVE;
    const lv_color_format_t L8 = LV_COLOR_FORMAT_L8, RGB = LV_COLOR_FORMAT_RGB888;
    // Opacity 51 is exactly a fifth of 255, which keeps the results easy to check. Black at 127
    // over white leaves 255 - 127 = 128. Additive white at 51 over 0x40 gives 64 + 51 = 115, or
    // 0x73. Two opacities of 127 combine to 127 * 127 / 255 = 63. Additive drawing saturates each
    // channel by itself: 0xD0 + 0x20 is 0xF0, while 0xD0 + 0x40 would pass 255 and stays at 0xFF.
    const Case cases[] = {
        {"20 % white over black", L8, 0x00, 0xFFFFFF, 51, 255, N, 0x33},
        {"opaque grey AA", L8, 0x00, 0xAAAAAA, 255, 255, N, 0xAA},
        {"opaque grey 88", L8, 0x10, 0x888888, 255, 255, N, 0x88},
        {"opaque red is its luminance", L8, 0x10, 0xFF0000, 255, 255, N, 77},
        {"opa 0 leaves the pixel", L8, 0xC3, 0x000000, 0, 255, N, 0xC3},
        {"half black over white", L8, 0xFF, 0x000000, 127, 255, N, 128},
        {"additive 20 % white", L8, 0x40, 0xFFFFFF, 51, 255, A, 0x73},
        {"additive saturates", L8, 0xF0, 0xFFFFFF, 51, 255, A, 0xFF},
        {"additive opa 0", L8, 0x40, 0xFFFFFF, 0, 255, A, 0x40},
        {"layer 20 % of an opaque white", L8, 0x00, 0xFFFFFF, 255, 51, N, 0x33},
        {"layer opa 0", L8, 0x21, 0xFFFFFF, 255, 0, N, 0x21},
        {"opacities multiply (127 * 127 / 255)", L8, 0x00, 0xFFFFFF, 127, 127, N, 63},
        {"opaque colour copied exactly", RGB, 0x5A, 0x123456, 255, 255, N, 0x123456},
        {"20 % white over black", RGB, 0x00, 0xFFFFFF, 51, 255, N, 0x333333},
        {"opa 0 leaves the pixel", RGB, 0x5A, 0x123456, 0, 255, N, 0x5A5A5A},
        {"additive per channel, saturating", RGB, 0xD0, 0x204060, 255, 255, A, 0xF0FFFF},
        {"layer 20 % over white", RGB, 0xFF, 0x000000, 255, 51, N, 0xCCCCCC},
    };
    for(const Case& c : cases) {
        TestLayer t(c.cf, 8, 4, c.bg);
        // The layer's opacity is a second factor beside the fill's own, so a fifth on either side
        // with the other at 255 gives the same pixel.
        t.layer.opa = c.layer;
        const lv_draw_rect_dsc_t dsc = solid(c.color, c.opa, c.mode);
        const lv_area_t all = area(0, 0, 7, 3);
        lv_draw_rect(&t.layer, &dsc, &all);
        // The whole layer is compared, so a pixel treated differently at the start or end of a row
        // is caught as well.
        for(int32_t y = 0; y < 4; y++)
            for(int32_t x = 0; x < 8; x++) {
                const uint32_t got = c.cf == L8 ? t.l8(x, y) : hex(t.rgb(x, y));
                ASSERT_EQ(got, c.expect) << c.what << " at " << x << "," << y;
            }
    }
    // Valid drawing must stay silent, including the cases where an opacity of 0 leaves nothing to
    // draw.
    EXPECT_TRUE(log_lines.empty());
}

TEST_F(DrawTest, AnUnusableLayerIsLoggedAndLeftAlone) {
    TestLayer t(LV_COLOR_FORMAT_L8, 8, 4, 0x11);
    const lv_draw_rect_dsc_t dsc = solid(0xFFFFFF, 255);
    const lv_area_t all = area(0, 0, 7, 3);
    // The two draws have one thing wrong each: first a format that cannot be drawn into, then,
    // with the format put back, a missing buffer.
    t.layer.color_format = LV_COLOR_FORMAT_ARGB8888;
    lv_draw_rect(&t.layer, &dsc, &all);
    t.layer.color_format = LV_COLOR_FORMAT_L8;
    t.layer.buf = nullptr;
    lv_draw_rect(&t.layer, &dsc, &all);
    // Two rejected draws must give two lines in total.
    EXPECT_EQ(log_lines.size(), 2u);
    for(const auto& line : log_lines)
        EXPECT_EQ(line.text.back(), '\n');
    // Setting layer.buf to null did not touch the vector, so the bytes can still be compared after
    // both calls.
    EXPECT_EQ(t.rows(), std::vector<uint8_t>(32, 0x11));
}

// ---- clipping ----

TEST_F(DrawTest, FillsStayInsideTheClipAndTheBufferAtEveryEdge) {
    struct Case {
        const char* what;
        lv_area_t rect; // screen coordinates
        lv_area_t clip;
    };
    // The buffer covers the screen area (10, 20)..(17, 23).
    const Case cases[] = {
        {"inside", area(11, 21, 13, 22), area(10, 20, 17, 23)},
        {"past the left edge", area(5, 21, 12, 22), area(10, 20, 17, 23)},
        {"past the right edge", area(15, 20, 30, 21), area(10, 20, 17, 23)},
        {"past the top edge", area(12, 0, 13, 21), area(10, 20, 17, 23)},
        {"past the bottom edge", area(12, 22, 14, 99), area(10, 20, 17, 23)},
        {"past every edge", area(0, 0, 99, 99), area(10, 20, 17, 23)},
        {"clip inside the buffer", area(0, 0, 99, 99), area(12, 21, 14, 22)},
        {"clip past the buffer", area(0, 0, 99, 99), area(15, 22, 40, 40)},
        {"left of the clip", area(0, 0, 11, 99), area(12, 20, 17, 23)},
        {"below the clip", area(0, 22, 99, 99), area(10, 20, 17, 21)},
        {"outside the buffer", area(18, 20, 20, 23), area(10, 20, 30, 23)},
    };
    for(const Case& c : cases)
        for(lv_color_format_t cf : {LV_COLOR_FORMAT_L8, LV_COLOR_FORMAT_RGB888}) {
            // An origin away from (0, 0) shows up any mix of screen and buffer coordinates: screen
            // point (10, 20) is the first byte of the buffer.
            TestLayer t(cf, 8, 4, 0x00, 10, 20);
            // The clip may reach beyond the buffer, so it is not enough to honour the clip alone.
            // With the clip (15, 22)..(40, 40), the pixels that may change are columns 15 to 17 of
            // rows 22 and 23.
            t.layer.clip_area = c.clip;
            const lv_draw_rect_dsc_t dsc = solid(0xFFFFFF, 255);
            lv_draw_rect(&t.layer, &dsc, &c.rect);
            for(int32_t y = 0; y < 4; y++)
                for(int32_t x = 0; x < 8; x++) {
                    const lv_point_t s = {x + 10, y + 20};
                    // The expected result is tested against the rectangle and the clip alone; the
                    // buffer's own bounds are already met, because the loops visit just its
                    // pixels.
                    const bool inside = s.x >= c.rect.x1 && s.x <= c.rect.x2 && s.y >= c.rect.y1 && s.y <= c.rect.y2 &&
                                        s.x >= c.clip.x1 && s.x <= c.clip.x2 && s.y >= c.clip.y1 && s.y <= c.clip.y2;
                    // The fill is white on black, so one channel tells the two apart, and masking
                    // to blue gives RGB888 the same expected 0xFF as L8.
                    const uint32_t got = cf == LV_COLOR_FORMAT_L8 ? t.l8(x, y) : hex(t.rgb(x, y)) & 0xFF;
                    ASSERT_EQ(got, inside ? 0xFFu : 0u) << c.what << " cf " << cf << " at " << x << "," << y;
                }
        }
}

// ---- rounded corners ----

std::vector<uint8_t> draw_rounded(int32_t w, int32_t h, int32_t radius, lv_area_t clip = area(0, 0, 99, 99)) {
    TestLayer t(LV_COLOR_FORMAT_L8, w, h, 0x00);
    // The result is written over the layer's own clip area, so lv_area_intersect is used in place
    // here. The default clip is larger than the buffers drawn in these tests and so changes
    // nothing.
    lv_area_intersect(&t.layer.clip_area, &t.layer.clip_area, &clip);
    lv_draw_rect_dsc_t dsc = solid(0xFFFFFF, 255);
    dsc.radius = radius;
    const lv_area_t all = area(0, 0, w - 1, h - 1);
    lv_draw_rect(&t.layer, &dsc, &all);
    return t.rows();
}

TEST_F(DrawTest, RadiusIsClampedToHalfTheShorterSide) {
    struct Case {
        int32_t w, h, radius, same_as;
    };
    // The limit is half the shorter side in whole pixels: 10 x 4 allows 2, and 7 x 5 also allows 2
    // because 5 / 2 rounds down. A negative radius counts as 0.
    const Case cases[] = {{10, 4, 100, 2}, {10, 4, 3, 2}, {4, 9, 50, 2}, {7, 5, 9, 2}, {6, 6, -5, 0}};
    // Comparing two drawings with each other keeps the test independent of the exact coverage
    // values along the curve.
    for(const Case& c : cases)
        EXPECT_EQ(draw_rounded(c.w, c.h, c.radius), draw_rounded(c.w, c.h, c.same_as))
            << c.w << "x" << c.h << " radius " << c.radius;
    // Square corners get no smoothing, so the 36 pixels are fully white.
    EXPECT_EQ(draw_rounded(6, 6, 0), std::vector<uint8_t>(36, 0xFF));
}

TEST_F(DrawTest, CornersAreAntiAliasedAndSymmetric) {
    // With a height of 4 and a radius of 2 the upper and lower corners meet, which leaves columns
    // 2 to 7 as the part clear of them.
    const int32_t w = 10, h = 4;
    const std::vector<uint8_t> px = draw_rounded(w, h, 2);
    auto at = [&](int32_t x, int32_t y) { return px[(size_t)(y * w + x)]; };
    // The corner pixel is partly covered, the pixels beside it more, and
    // the rows and columns clear of the corners are filled.
    EXPECT_GT(at(0, 0), 0);
    EXPECT_LT(at(0, 0), 255);
    EXPECT_GT(at(1, 0), at(0, 0));
    EXPECT_GT(at(0, 1), at(0, 0));
    for(int32_t x = 2; x < w - 2; x++)
        EXPECT_EQ(at(x, 0), 255) << x;
    // Mirroring left to right and top to bottom covers the four corners, so the values tested
    // above for the top left one hold for the others too.
    for(int32_t y = 0; y < h; y++)
        for(int32_t x = 0; x < w; x++) {
            EXPECT_EQ(at(x, y), at(w - 1 - x, y)) << x << "," << y;
            EXPECT_EQ(at(x, y), at(x, h - 1 - y)) << x << "," << y;
        }
    // A round end on a large radius: the centre pixel of the end column is
    // fully covered, the outermost corner pixel clear.
    const std::vector<uint8_t> big = draw_rounded(40, 21, 10);
    // Index 10 * 40 is the first pixel of row 10. At a height of 21 and a radius of 10 this is the
    // single straight row between the upper and lower arcs.
    EXPECT_EQ(big[(size_t)(10 * 40)], 255);
    EXPECT_EQ(big[0], 0);
}

TEST_F(DrawTest, AClippedRoundedRectKeepsTheUnclippedPixels) {
    const int32_t w = 9, h = 6;
    const std::vector<uint8_t> whole = draw_rounded(w, h, 3);
    // The clips take in the top left corner, the bottom right corner, the middle and the last two
    // rows. Coverage has to be worked out from the full rectangle: if corners were rounded on the
    // clipped part, new curves would appear at the clip's edges.
    const lv_area_t clips[] = {area(0, 0, 3, 2), area(5, 3, 8, 5), area(2, 1, 6, 4), area(0, 4, 8, 5)};
    for(const lv_area_t& clip : clips) {
        const std::vector<uint8_t> part = draw_rounded(w, h, 3, clip);
        for(int32_t y = 0; y < h; y++)
            for(int32_t x = 0; x < w; x++) {
                const bool in = x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2;
                ASSERT_EQ(part[(size_t)(y * w + x)], in ? whole[(size_t)(y * w + x)] : 0) << x << "," << y;
            }
    }
}

// ---- gradients ----

lv_draw_rect_dsc_t
gradient(lv_grad_dir_t dir, uint32_t c0, lv_opa_t o0, uint8_t f0, uint32_t c1, lv_opa_t o1, uint8_t f1) {
    // The base fill is fully opaque, so the opacities of the stops act unchanged unless a test
    // lowers bg_opa afterwards.
    lv_draw_rect_dsc_t dsc = solid(0x000000, 255);
    dsc.bg_grad.dir = dir;
    dsc.bg_grad.stops_count = 2;
    // The last member is the stop's place along the object, from 0 at the start to 255 at the end.
    // The callers pass the two stops in rising order.
    dsc.bg_grad.stops[0] = {lv_color_hex(c0), o0, f0};
    dsc.bg_grad.stops[1] = {lv_color_hex(c1), o1, f1};
    return dsc;
}

// The line of pixels along the gradient (row 0 or column 0).
std::vector<uint8_t> along(const TestLayer& t, lv_grad_dir_t dir) {
    // The pixels are read through l8(), so the layer must be L8. One line can speak for the layer
    // only if the pixels across the gradient are equal, which the caller checks separately.
    std::vector<uint8_t> line;
    const int32_t n = dir == LV_GRAD_DIR_HOR ? t.w() : t.h();
    for(int32_t i = 0; i < n; i++)
        line.push_back(dir == LV_GRAD_DIR_HOR ? t.l8(i, 0) : t.l8(0, i));
    return line;
}

TEST_F(DrawTest, TwoStopGradientsHaveExactEndsAndChangeMonotonically) {
    struct Case {
        const char* what;
        uint8_t bg;
        uint32_t c0;
        lv_opa_t o0;
        uint32_t c1;
        lv_opa_t o1;
        uint8_t first, last; // the end pixels
    };
    const Case cases[] = {
        {"white to black", 0x40, 0xFFFFFF, 255, 0x000000, 255, 0xFF, 0x00},
        {"black to white", 0x40, 0x000000, 255, 0xFFFFFF, 255, 0x00, 0xFF},
        {"white fading out", 0x00, 0xFFFFFF, 255, 0xFFFFFF, 0, 0xFF, 0x00},
        {"fading in to 20 %", 0x00, 0xFFFFFF, 0, 0xFFFFFF, 51, 0x00, 0x33},
        {"grey AA to grey 88", 0x00, 0xAAAAAA, 255, 0x888888, 255, 0xAA, 0x88},
    };
    for(lv_grad_dir_t dir : {LV_GRAD_DIR_HOR, LV_GRAD_DIR_VER})
        for(const Case& c : cases) {
            // The long side of 12 pixels follows the gradient and the short side of 3 lies across
            // it, so both directions are tested over the same number of steps.
            TestLayer t(LV_COLOR_FORMAT_L8, dir == LV_GRAD_DIR_HOR ? 12 : 3, dir == LV_GRAD_DIR_HOR ? 3 : 12, c.bg);
            // Stops at 0 and 255 fall on the first and last pixel, which is why the end values can
            // be demanded exactly.
            const lv_draw_rect_dsc_t dsc = gradient(dir, c.c0, c.o0, 0, c.c1, c.o1, 255);
            lv_draw_rect(&t.layer, &dsc, &t.layer.buf_area);
            const std::vector<uint8_t> line = along(t, dir);
            EXPECT_EQ(line.front(), c.first) << c.what << " dir " << dir;
            EXPECT_EQ(line.back(), c.last) << c.what << " dir " << dir;
            const bool rising = c.last > c.first;
            // Equal neighbours pass, so rounding to the same value twice is no failure. The two
            // checks on the middle pixel below reject a line that stays flat and jumps at one end.
            for(size_t i = 1; i < line.size(); i++)
                EXPECT_TRUE(rising ? line[i] >= line[i - 1] : line[i] <= line[i - 1])
                    << c.what << " dir " << dir << " at " << i;
            EXPECT_NE(line[line.size() / 2], c.first) << c.what << " dir " << dir;
            EXPECT_NE(line[line.size() / 2], c.last) << c.what << " dir " << dir;
            // Across the gradient every pixel is the same.
            for(int32_t y = 0; y < t.h(); y++)
                for(int32_t x = 0; x < t.w(); x++)
                    ASSERT_EQ(t.l8(x, y), dir == LV_GRAD_DIR_HOR ? line[(size_t)x] : line[(size_t)y]) << c.what;
        }
    EXPECT_TRUE(log_lines.empty());
}

TEST_F(DrawTest, GradientStopsSitAtTheirFractionsOfTheObject) {
    // Eight pixels lie at 0, 36, 73, 109, 146, 182, 219 and 255 of 255:
    // before the first stop (64) and after the second (191) the stop
    // colours hold exactly.
    TestLayer t(LV_COLOR_FORMAT_RGB888, 8, 2, 0x00);
    // Pixels 2 to 5, at 73 to 182, lie between the stops and are mixed. Pixel 2 is 9 / 127 of the
    // way, so its red is about 16 + 224 * 9 / 127, or 32.
    const lv_draw_rect_dsc_t dsc = gradient(LV_GRAD_DIR_HOR, 0x102030, 255, 64, 0xF0E0D0, 255, 191);
    lv_draw_rect(&t.layer, &dsc, &t.layer.buf_area);
    for(int32_t x : {0, 1})
        EXPECT_EQ(hex(t.rgb(x, 1)), 0x102030u) << x;
    for(int32_t x : {6, 7})
        EXPECT_EQ(hex(t.rgb(x, 1)), 0xF0E0D0u) << x;
    // Starting at 2 makes the first comparison one with pixel 1, which still holds the first
    // stop's colour, so the rise must begin right after the stop.
    for(int32_t x = 2; x <= 5; x++) {
        const lv_color_t c = t.rgb(x, 1), before = t.rgb(x - 1, 1);
        EXPECT_GT(c.red, before.red) << x;
        EXPECT_GT(c.green, before.green) << x;
        EXPECT_GT(c.blue, before.blue) << x;
    }
}

TEST_F(DrawTest, AGradientFollowsTheObjectNotTheClip) {
    for(lv_grad_dir_t dir : {LV_GRAD_DIR_HOR, LV_GRAD_DIR_VER}) {
        // The second stop differs in opacity as well as colour, and the background is not black,
        // so a shift in either one changes the pixels.
        const lv_draw_rect_dsc_t dsc = gradient(dir, 0xFFFFFF, 255, 0, 0x000000, 100, 255);
        TestLayer whole(LV_COLOR_FORMAT_L8, 10, 10, 0x20);
        lv_draw_rect(&whole.layer, &dsc, &whole.layer.buf_area);
        TestLayer part(LV_COLOR_FORMAT_L8, 10, 10, 0x20);
        // The clip starts well inside the object. A gradient measured from the clip would begin
        // with the first stop's white at column 3 or row 4 instead of the mixed colour the whole
        // drawing has there.
        part.layer.clip_area = area(3, 4, 7, 8);
        lv_draw_rect(&part.layer, &dsc, &part.layer.buf_area);
        for(int32_t y = 0; y < 10; y++)
            for(int32_t x = 0; x < 10; x++) {
                const bool in = x >= 3 && x <= 7 && y >= 4 && y <= 8;
                ASSERT_EQ(part.l8(x, y), in ? whole.l8(x, y) : 0x20) << "dir " << dir << " at " << x << "," << y;
            }
    }
}

TEST_F(DrawTest, TheFillOpacityAndTheLayerScaleAGradient) {
    // Two equal stops make the gradient flat, so the pixels show the opacity scaling by itself:
    // 255 * 51 / 255 is 0x33.
    lv_draw_rect_dsc_t dsc = gradient(LV_GRAD_DIR_VER, 0xFFFFFF, 255, 0, 0xFFFFFF, 255, 255);
    dsc.bg_opa = 51;
    TestLayer t(LV_COLOR_FORMAT_L8, 2, 5, 0x00);
    lv_draw_rect(&t.layer, &dsc, &t.layer.buf_area);
    EXPECT_EQ(t.rows(), std::vector<uint8_t>(10, 0x33));
    // Full fill opacity is restored so that the second drawing tests the layer's factor alone.
    dsc.bg_opa = 255;
    TestLayer u(LV_COLOR_FORMAT_L8, 2, 5, 0x00);
    u.layer.opa = 51;
    lv_draw_rect(&u.layer, &dsc, &u.layer.buf_area);
    EXPECT_EQ(u.rows(), std::vector<uint8_t>(10, 0x33));
}

// ---- glyphs ----

TEST_F(DrawTest, GlyphBitmapsAtEveryDepthGiveExactCoverage) {
    struct Case {
        uint8_t bpp;
        std::vector<uint8_t> bitmap; // 2 rows of a 3-pixel-wide box
        std::array<uint8_t, 6> expect;
    };
    // Values are stretched so that the largest one means full coverage: at 2 bpp a step is 255 / 3
    // = 0x55, at 4 bpp it is 255 / 15 = 0x11. Pixels are read from the high bits down, so 0x18, or
    // 00 01 10 00, gives 0, 1, 2 and two unused bits.
    const Case cases[] = {
        // 1 bpp: rows 101, 011, each in its own byte.
        {1, {0xA0, 0x60}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}},
        // 2 bpp: 0 1 2 / 3 2 1 -> a third steps.
        {2, {0x18, 0xE4}, {0x00, 0x55, 0xAA, 0xFF, 0xAA, 0x55}},
        // 4 bpp: 0 5 10 / 15 1 0 -> fifteenths, rows of two bytes.
        {4, {0x05, 0xA0, 0xF1, 0x00}, {0x00, 0x55, 0xAA, 0xFF, 0x11, 0x00}},
        // 8 bpp: the value itself.
        {8, {0x00, 0x33, 0x80, 0xFF, 0x01, 0xFE}, {0x00, 0x33, 0x80, 0xFF, 0x01, 0xFE}},
    };
    for(const Case& c : cases) {
        TestLayer t(LV_COLOR_FORMAT_L8, 5, 4, 0x00);
        // The box is 3 wide and 2 high. Drawn at (1, 1) it covers columns 1 to 3 and rows 1 to 2,
        // which leaves a border on all sides to catch stray pixels.
        const lv_font_glyph_dsc_t g = {4, 3, 2, 0, 0, c.bpp, c.bitmap.data()};
        lv_draw_glyph(&t.layer, &g, 1, 1, lv_color_white(), 255, LV_BLEND_MODE_NORMAL);
        for(int32_t y = 0; y < 4; y++)
            for(int32_t x = 0; x < 5; x++) {
                const bool in = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                const uint8_t want = in ? c.expect[(size_t)((y - 1) * 3 + x - 1)] : 0;
                ASSERT_EQ(t.l8(x, y), want) << "bpp " << (int)c.bpp << " at " << x << "," << y;
            }
    }
    EXPECT_TRUE(log_lines.empty());
}

TEST_F(DrawTest, GlyphsBlendTheirColourAndAreClippedAtEveryEdge) {
    // 4 bpp, 3 x 3: every pixel opaque except the centre (value 5).
    const std::vector<uint8_t> bitmap = {0xFF, 0xF0, 0xF5, 0xF0, 0xFF, 0xF0};
    // Each row starts on a new byte: three 4-bit pixels take 12 bits and the low half of the
    // second byte is unused. The middle row, 0xF5 0xF0, therefore reads 15, 5, 15.
    const lv_font_glyph_dsc_t g = {4, 3, 3, 0, 0, 4, bitmap.data()};
    struct Case {
        int32_t x, y;
    };
    // The positions cut the glyph at the four edges. At (-2, -2) just its last pixel is left and
    // at (7, 3) just its first, while (3, 1) shows it whole.
    const Case positions[] = {{-1, 0}, {-2, -2}, {6, 1}, {2, -1}, {1, 2}, {7, 3}, {3, 1}};
    for(const Case& pos : positions) {
        TestLayer t(LV_COLOR_FORMAT_RGB888, 8, 4, 0x00);
        lv_draw_glyph(&t.layer, &g, pos.x, pos.y, lv_color_hex(0x0080FF), 255, LV_BLEND_MODE_NORMAL);
        for(int32_t y = 0; y < 4; y++)
            for(int32_t x = 0; x < 8; x++) {
                // Going back from layer to glyph coordinates also works for negative positions:
                // with pos.x = -1, layer column 0 shows glyph column 1.
                const int32_t gx = x - pos.x, gy = y - pos.y;
                // Black is expected outside the glyph. At the centre, coverage 5 of 15 takes a
                // third of each channel: 0x80 gives 42.7, rounded to 0x2B, and 0xFF gives 0x55.
                uint32_t want = 0;
                if(gx >= 0 && gx < 3 && gy >= 0 && gy < 3)
                    want = gx == 1 && gy == 1 ? 0x002B55 : 0x0080FF; // a third of 0x0080FF
                ASSERT_EQ(hex(t.rgb(x, y)), want) << pos.x << "," << pos.y << " at " << x << "," << y;
            }
    }
    // Opacity and the layer's opacity apply: 20 % of white on black.
    TestLayer t(LV_COLOR_FORMAT_L8, 4, 4, 0x00);
    lv_draw_glyph(&t.layer, &g, 0, 0, lv_color_white(), 51, LV_BLEND_MODE_NORMAL);
    EXPECT_EQ(t.l8(0, 0), 0x33);
    TestLayer u(LV_COLOR_FORMAT_L8, 4, 4, 0x40);
    // Here the glyph's opacity is full and the layer supplies the fifth, so additive white yields
    // 0x40 + 0x33 = 0x73.
    u.layer.opa = 51;
    lv_draw_glyph(&u.layer, &g, 0, 0, lv_color_white(), 255, LV_BLEND_MODE_ADDITIVE);
    EXPECT_EQ(u.l8(0, 0), 0x73);
    // Column 3 is just right of the 3-pixel glyph and keeps the background.
    EXPECT_EQ(u.l8(3, 0), 0x40);
}

TEST_F(DrawTest, ABadGlyphIsLoggedAndNotDrawn) {
    const uint8_t bits[] = {0xFF, 0xFF};
    // A depth of 3 is not among the supported 1, 2, 4 and 8. The second glyph has a valid depth
    // but no bitmap, so each one has a single reason to be refused.
    const lv_font_glyph_dsc_t bad_bpp = {4, 2, 2, 0, 0, 3, bits};
    const lv_font_glyph_dsc_t no_bitmap = {4, 2, 2, 0, 0, 1, nullptr};
    TestLayer t(LV_COLOR_FORMAT_L8, 4, 4, 0x00);
    for(const lv_font_glyph_dsc_t* g : {&bad_bpp, &no_bitmap}) {
        // Clearing the log first makes the count below belong to this glyph alone.
        log_lines.clear();
        lv_draw_glyph(&t.layer, g, 0, 0, lv_color_white(), 255, LV_BLEND_MODE_NORMAL);
        EXPECT_EQ(log_lines.size(), 1u);
    }
    EXPECT_EQ(t.rows(), std::vector<uint8_t>(16, 0x00));
}

// ---- images ----

// An image descriptor over bytes: palette (if any) and rows.
struct TestImage {
    // The descriptor's data points into this vector, so the image must outlive the drawing calls
    // that use dsc.
    std::vector<uint8_t> data;
    lv_image_dsc_t dsc{};

    TestImage(lv_color_format_t cf, uint16_t w, uint16_t h, std::vector<uint8_t> bytes, uint16_t stride = 0)
        : data(std::move(bytes)) {
        dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
        dsc.header.cf = (uint8_t)cf;
        dsc.header.w = w;
        dsc.header.h = h;
        // A stride of 0 asks for the packed row size; a test passes its own for padded rows or for
        // a format without a usable size.
        dsc.header.stride = stride ? stride : (uint16_t)lv_image_stride(cf, w);
        // The address is taken from the member, because bytes has already been moved from at this
        // point.
        dsc.data = data.data();
        // The size counts the palette and the rows together, since both sit in the one block.
        dsc.data_size = (uint32_t)data.size();
    }
    // A copy points at its own bytes.
    TestImage(const TestImage& other) : data(other.data), dsc(other.dsc) {
        // A null pointer stays null, so an image that was given no data on purpose keeps that
        // state when it is copied into a table of cases. Moves come through here too, since a
        // class with its own copy constructor gets no implicit move constructor.
        if(other.dsc.data != nullptr)
            dsc.data = data.data();
    }
};

// With no arguments the image is drawn opaque, with its own colours and normal blending.
lv_draw_image_dsc_t image_dsc(lv_opa_t opa = 255, uint32_t recolor = 0, lv_opa_t recolor_opa = 0) {
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.opa = opa;
    dsc.recolor = lv_color_hex(recolor);
    dsc.recolor_opa = recolor_opa;
    return dsc;
}

// Draws image at (1, 1) of a 6 x 3 RGB888 layer filled with bg and returns
// the image's pixels (0xRRGGBB).
std::vector<uint32_t> blit(const TestImage& image, const lv_draw_image_dsc_t& dsc, uint8_t bg) {
    TestLayer t(LV_COLOR_FORMAT_RGB888, 6, 3, bg);
    // Starting at 1 with inclusive ends, the last column equals the width and the last row the
    // height. The layer leaves room for 5 x 2 pixels; a larger image would be cut and return
    // fewer.
    const lv_area_t coords = area(1, 1, image.dsc.header.w, image.dsc.header.h);
    lv_draw_image(&t.layer, &dsc, &image.dsc, &coords);
    std::vector<uint32_t> out;
    for(int32_t y = 0; y < 3; y++)
        for(int32_t x = 0; x < 6; x++) {
            // Pixels outside the image are checked here, so each caller also tests that the border
            // keeps its background. Multiplying bg by 0x010101 repeats the byte in the three
            // channels.
            const bool in = x >= 1 && x <= image.dsc.header.w && y >= 1 && y <= image.dsc.header.h;
            if(in)
                out.push_back(hex(t.rgb(x, y)));
            else
                EXPECT_EQ(hex(t.rgb(x, y)), (uint32_t)bg * 0x010101u) << "outside the image at " << x << "," << y;
        }
    return out;
}

std::vector<uint8_t> i4_palette() {
    // Sixteen entries of four bytes, in the order blue, green, red, alpha. Entries 3 to 14 stay
    // zero and so are transparent.
    std::vector<uint8_t> p(64, 0);
    const uint8_t entries[][4] = {
        {0x00, 0x00, 0x00, 0x00}, // 0: transparent
        {0x56, 0x34, 0x12, 0xFF}, // 1: 0x123456 opaque
        {0xFF, 0xFF, 0xFF, 0x33}, // 2: white at 20 %
    };
    const uint8_t red[4] = {0x00, 0x00, 0xFF, 0xFF}; // 15: red
    for(size_t i = 0; i < 3; i++)
        memcpy(&p[i * 4], entries[i], 4);
    // Entry 15 is the highest index four bits can hold, so drawing it shows that the palette is
    // reached to its end.
    memcpy(&p[15 * 4], red, 4);
    return p;
}

TEST_F(DrawTest, ImagesOfEveryFormatBlendWithTheirAlpha) {
    // The two palette entries of four bytes come first and the pixel bits follow. Reading starts
    // at the top bit: 0x50 is 0101 0000, and a width of 4 leaves the low half unused.
    std::vector<uint8_t> i1 = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF}; // transparent, green
    i1.push_back(0x50);                                                         // 0 1 0 1
    std::vector<uint8_t> i4 = i4_palette();
    i4.insert(i4.end(), {0x01, 0x2F}); // 0 1 2 15
    struct Case {
        const char* what;
        TestImage image;
        lv_draw_image_dsc_t dsc;
        uint8_t bg;
        std::vector<uint32_t> expect;
    };
    // The image's opacity multiplies the alpha of the entry or pixel: white with alpha 51 at 51
    // becomes 51 * 51 / 255 = 10, or 0x0A. Recolouring changes the colour but keeps the alpha, so
    // the 20 % white turns into 20 % cyan, 0x003333, and the transparent entry stays invisible.
    // Recolouring black to white at 127 gives 0x7F.
    const Case cases[] = {
        {"I1, transparent entry",
         TestImage(LV_COLOR_FORMAT_I1, 4, 1, i1),
         image_dsc(),
         0x40,
         {0x404040, 0x00FF00, 0x404040, 0x00FF00}},
        {"I4, palette alpha",
         TestImage(LV_COLOR_FORMAT_I4, 4, 1, i4),
         image_dsc(),
         0x00,
         {0x000000, 0x123456, 0x333333, 0xFF0000}},
        {"I4 at 20 %",
         TestImage(LV_COLOR_FORMAT_I4, 4, 1, i4),
         image_dsc(51),
         0x00,
         {0x000000, 0x040A11, 0x0A0A0A, 0x330000}},
        {"I4 recoloured",
         TestImage(LV_COLOR_FORMAT_I4, 4, 1, i4),
         image_dsc(255, 0x00FFFF, 255),
         0x00,
         {0x000000, 0x00FFFF, 0x003333, 0x00FFFF}},
        {"ARGB8888, pixel alpha",
         TestImage(LV_COLOR_FORMAT_ARGB8888, 3, 1, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x33, 9, 9, 9, 0x00}),
         image_dsc(),
         0x00,
         {0x123456, 0x333333, 0x000000}},
        {"ARGB8888 at 20 % of opaque white",
         TestImage(LV_COLOR_FORMAT_ARGB8888, 1, 1, {0xFF, 0xFF, 0xFF, 0xFF}),
         image_dsc(51),
         0x00,
         {0x333333}},
        {"RGB888 copied exactly",
         TestImage(LV_COLOR_FORMAT_RGB888, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         image_dsc(),
         0x77,
         {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
        {"L8 as greys",
         TestImage(LV_COLOR_FORMAT_L8, 3, 1, {0x00, 0x88, 0xAA}),
         image_dsc(),
         0x77,
         {0x000000, 0x888888, 0xAAAAAA}},
        {"L8 half recoloured to white",
         TestImage(LV_COLOR_FORMAT_L8, 2, 1, {0x00, 0xFF}),
         image_dsc(255, 0xFFFFFF, 127),
         0x77,
         {0x7F7F7F, 0xFFFFFF}},
        {"rows padded to a longer stride",
         TestImage(LV_COLOR_FORMAT_L8, 2, 2, {0x10, 0x20, 0xEE, 0xEE, 0x30, 0x40}, 4),
         image_dsc(),
         0x77,
         {0x101010, 0x202020, 0x303030, 0x404040}},
    };
    // In the padded image the 0xEE bytes must be skipped. Its data ends after the pixels of the
    // second row, 4 + 2 = 6 bytes, so the last row needs no padding to be accepted.
    for(const Case& c : cases)
        EXPECT_EQ(blit(c.image, c.dsc, c.bg), c.expect) << c.what;
    EXPECT_TRUE(log_lines.empty());
}

TEST_F(DrawTest, ImagesBlendAdditivelyAndOntoL8) {
    // The first pixel is an opaque 0x204060 and the second is white with an alpha of 51.
    const TestImage argb(LV_COLOR_FORMAT_ARGB8888, 2, 1, {0x60, 0x40, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x33});
    lv_draw_image_dsc_t dsc = image_dsc();
    dsc.blend_mode = LV_BLEND_MODE_ADDITIVE;
    EXPECT_EQ(blit(argb, dsc, 0x40), (std::vector<uint32_t>{0x6080A0, 0x737373}));
    // Over 0xD0 the red of the first pixel just fits, 0xD0 + 0x20 = 0xF0, and the other sums stop
    // at 0xFF.
    EXPECT_EQ(blit(argb, dsc, 0xD0), (std::vector<uint32_t>{0xF0FFFF, 0xFFFFFF}));

    // On L8 the colour is converted to its luminance before blending.
    const TestImage rgb(LV_COLOR_FORMAT_RGB888, 3, 1, {0xAA, 0xAA, 0xAA, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    TestLayer t(LV_COLOR_FORMAT_L8, 3, 1, 0x00);
    const lv_draw_image_dsc_t at20 = image_dsc(51);
    lv_draw_image(&t.layer, &at20, &rgb.dsc, &t.layer.buf_area);
    // A fifth of each luminance is left over black: 170 gives 34 or 0x22, red's 77 gives 15.4 and
    // so 0x0F, and white gives 0x33.
    EXPECT_EQ(t.rows(), (std::vector<uint8_t>{0x22, 0x0F, 0x33}));
}

TEST_F(DrawTest, ImagesAreClippedToTheirCoordsAndTheLayer) {
    std::vector<uint8_t> bytes(16);
    // The 16 values differ from each other and from the black background, so a shifted, repeated
    // or missing pixel cannot pass for the right one.
    for(size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(0x10 * (i + 1) - 1); // 0x0F, 0x1F, ... row by row
    const TestImage image(LV_COLOR_FORMAT_L8, 4, 4, bytes);
    struct Case {
        const char* what;
        lv_area_t coords;
        lv_area_t clip;
    };
    // Coordinates smaller than the image crop it. Larger ones neither stretch nor repeat it: the
    // area (2, 1)..(7, 5) is 6 x 5, yet just the 4 x 4 image is drawn from its top left corner.
    const Case cases[] = {
        {"whole", area(2, 1, 5, 4), area(0, 0, 7, 5)},
        {"past the left and top edges", area(-2, -1, 1, 2), area(0, 0, 7, 5)},
        {"past the right and bottom edges", area(6, 4, 9, 7), area(0, 0, 7, 5)},
        {"coords smaller than the image", area(2, 1, 3, 2), area(0, 0, 7, 5)},
        {"coords larger than the image", area(2, 1, 7, 5), area(0, 0, 7, 5)},
        {"a clip inside", area(2, 1, 5, 4), area(3, 2, 4, 3)},
    };
    for(const Case& c : cases) {
        TestLayer t(LV_COLOR_FORMAT_L8, 8, 6, 0x00);
        t.layer.clip_area = c.clip;
        const lv_draw_image_dsc_t dsc = image_dsc();
        lv_draw_image(&t.layer, &dsc, &image.dsc, &c.coords);
        for(int32_t y = 0; y < 6; y++)
            for(int32_t x = 0; x < 8; x++) {
                // The source pixel is counted from the top left of the coordinates, not from the
                // visible part. With the coordinates starting at (-2, -1), layer pixel (0, 0)
                // shows image pixel (2, 1), which is bytes[6] or 0x6F.
                const int32_t ix = x - c.coords.x1, iy = y - c.coords.y1;
                const bool in = ix >= 0 && ix < 4 && iy >= 0 && iy < 4 && x <= c.coords.x2 && y <= c.coords.y2 &&
                                x >= c.clip.x1 && x <= c.clip.x2 && y >= c.clip.y1 && y <= c.clip.y2;
                ASSERT_EQ(t.l8(x, y), in ? bytes[(size_t)(iy * 4 + ix)] : 0) << c.what << " at " << x << "," << y;
            }
    }
}

TEST_F(DrawTest, ABadImageIsLoggedAndNotDrawn) {
    struct Case {
        const char* what;
        TestImage image;
    };
    TestImage no_data(LV_COLOR_FORMAT_L8, 2, 2, {1, 2, 3, 4});
    // The size still says 4 bytes, so the null pointer itself has to be noticed.
    no_data.dsc.data = nullptr;
    TestImage narrow(LV_COLOR_FORMAT_RGB888, 2, 1, {1, 2, 3, 4, 5, 6});
    // Two RGB888 pixels need 6 bytes, so a stride of 5 would make rows overlap.
    narrow.dsc.header.stride = 5;
    // Each image is otherwise well formed, so its refusal can be traced to one cause. The unknown
    // format gets its own stride and ample data for that reason, and the I4 image has its full
    // 64-byte palette but no byte for the pixels.
    const Case cases[] = {
        {"unknown format", TestImage((lv_color_format_t)0x7F, 2, 2, std::vector<uint8_t>(16, 0xFF), 8)},
        {"alpha-only format", TestImage(LV_COLOR_FORMAT_A8, 2, 2, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"short pixel data", TestImage(LV_COLOR_FORMAT_L8, 2, 2, {0xFF, 0xFF, 0xFF})},
        {"palette without pixels", TestImage(LV_COLOR_FORMAT_I4, 2, 1, i4_palette())},
        {"stride below a row", narrow},
        {"no data", no_data},
    };
    for(const Case& c : cases) {
        log_lines.clear();
        TestLayer t(LV_COLOR_FORMAT_L8, 4, 4, 0x00);
        const lv_draw_image_dsc_t dsc = image_dsc();
        // The layer is larger than the images and its clip is open, so nothing but the image
        // itself can keep the pixels from being drawn.
        lv_draw_image(&t.layer, &dsc, &c.image.dsc, &t.layer.buf_area);
        EXPECT_EQ(log_lines.size(), 1u) << c.what;
        EXPECT_EQ(t.rows(), std::vector<uint8_t>(16, 0x00)) << c.what;
    }
}

} // namespace
