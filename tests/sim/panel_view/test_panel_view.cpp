/*
 * Composes pictures from made-up screen contents and checks them pixel by pixel. The picture tests
 * start from dark_screens, light what they need and only then build a Picture, which composes once
 * in its constructor and is read through at(). As whatever a test did not light is zero, the tests
 * can also demand black everywhere else and so catch stray pixels. The gamma conversion is tested
 * directly, and the last test takes a picture through a PNG file and back.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png_writer/png_writer.h>
#include <sim/panel_view/panel_view.h>

namespace {

// The members follow the byte order of a composed pixel, blue first, while the LED channels in
// PanelViewScreens run red, green, blue.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& other) const {
        return b == other.b && g == other.g && r == other.r;
    }
};

const Bgr kBlack = {0, 0, 0};

/* One composed picture of given screens. */
struct Picture {
    // Three bytes per pixel. The initialiser runs before the constructor's body, so the buffer has
    // its full size when the picture is composed into it.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(PANEL_VIEW_WIDTH) * PANEL_VIEW_HEIGHT * 3);

    // Takes the screens as they are now; a change made to them afterwards does not show in this
    // Picture.
    explicit Picture(const PanelViewScreens& screens) {
        panel_view_compose(&screens, pixels.data());
    }
    Bgr at(uint32_t x, uint32_t y) const {
        // Rows follow each other without padding, so pixel (2, 1) starts at byte (PANEL_VIEW_WIDTH
        // + 2) * 3.
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * PANEL_VIEW_WIDTH + x) * 3];
        return Bgr{p[0], p[1], p[2]};
    }
};

std::unique_ptr<PanelViewScreens> dark_screens() {
    auto screens = std::make_unique<PanelViewScreens>();
    memset(screens.get(), 0, sizeof(*screens));
    return screens;
}

// Half scale shows the curve: (32768 / 65535) ^ (1 / 2.8) is about 0.781, and 255 times that
// rounds to 199.
TEST(PanelView, ChannelValuesGoBackThroughTheGamma) {
    /* round(255 * (v / 65535) ^ (1 / 2.8)), worked out by hand. */
    struct {
        uint16_t value;
        uint8_t seen;
    } cases[] = {{0, 0}, {1, 5}, {2, 6}, {100, 25}, {1000, 57}, {32768, 199}, {65534, 255}, {65535, 255}};
    for(const auto& c : cases) {
        EXPECT_EQ(panel_view_channel_to_8bit(c.value), c.seen) << c.value;
    }
    /* Brighter never looks darker. */
    for(uint32_t v = 1; v <= 0xFFFF; v++) {
        ASSERT_GE(panel_view_channel_to_8bit(static_cast<uint16_t>(v)), panel_view_channel_to_8bit(v - 1)) << v;
    }
}

TEST(PanelView, OneLitLedIsARoundDotInItsCell) {
    const uint32_t row = 3, column = 10;
    auto screens = dark_screens();
    screens->front[row][column][0] = 65535; /* red */
    screens->front[row][column][1] = 32768; /* green */
    Picture picture(*screens);
    // Blue stays 0, green 32768 becomes 199 and red 65535 becomes 255, in the order of Bgr.
    const Bgr lit = {0, 199, 255};
    const uint32_t x0 = PANEL_VIEW_FRONT_X + column * 8, y0 = PANEL_VIEW_FRONT_Y + row * 8;

    // Holds nothing until the scan below has passed the cell, which sets each of the 64 entries;
    // the shape is judged only after that.
    bool dot[8][8];
    for(uint32_t y = 0; y < PANEL_VIEW_HEIGHT; y++) {
        for(uint32_t x = 0; x < PANEL_VIEW_WIDTH; x++) {
            Bgr p = picture.at(x, y);
            bool in_cell = x >= x0 && x < x0 + 8 && y >= y0 && y < y0 + 8;
            if(!in_cell) {
                ASSERT_EQ(p, kBlack) << x << "," << y;
                continue;
            }
            // A pixel of the cell is either the full colour or black, so the dot's edge has no
            // blended shades.
            ASSERT_TRUE(p == lit || p == kBlack) << x << "," << y;
            dot[y - y0][x - x0] = p == lit;
        }
    }
    /* Lit in the middle, dark in the corners, and the same turned a
     * quarter or mirrored. */
    for(uint32_t y = 3; y <= 4; y++) {
        for(uint32_t x = 3; x <= 4; x++) {
            EXPECT_TRUE(dot[y][x]);
        }
    }
    for(uint32_t y : {0u, 7u}) {
        for(uint32_t x : {0u, 7u}) {
            EXPECT_FALSE(dot[y][x]);
        }
    }
    // Swapping the axes and the two mirrors together yield each turn and reflection of a square.
    for(uint32_t y = 0; y < 8; y++) {
        for(uint32_t x = 0; x < 8; x++) {
            EXPECT_EQ(dot[y][x], dot[x][y]) << x << "," << y;
            EXPECT_EQ(dot[y][x], dot[y][7 - x]) << x << "," << y;
            EXPECT_EQ(dot[y][x], dot[7 - y][x]) << x << "," << y;
        }
    }
}

// The 16 levels spread evenly over 8 bits, a step being 255 / 15 = 17: level 9 gives 153. The
// places include the first pixel and the last, (159, 79).
TEST(PanelView, BackPixelsAreFourByFourBlocksOfTheirGrey) {
    struct {
        uint32_t x, y;
        uint8_t level;
        uint8_t grey;
    } cases[] = {{0, 0, 15, 255}, {100, 50, 9, 153}, {159, 79, 1, 17}};
    for(const auto& c : cases) {
        // New screens for each case, or the pixel of the case before would still be lit and break
        // the check for black.
        auto screens = dark_screens();
        screens->back[c.y * SSD1320_MODEL_WIDTH + c.x] = c.level;
        Picture picture(*screens);
        const uint32_t x0 = PANEL_VIEW_BACK_X + c.x * 4, y0 = PANEL_VIEW_BACK_Y + c.y * 4;
        const Bgr grey = {c.grey, c.grey, c.grey};
        for(uint32_t y = 0; y < PANEL_VIEW_HEIGHT; y++) {
            for(uint32_t x = 0; x < PANEL_VIEW_WIDTH; x++) {
                bool in_block = x >= x0 && x < x0 + 4 && y >= y0 && y < y0 + 4;
                ASSERT_EQ(picture.at(x, y), in_block ? grey : kBlack) << c.x << "," << c.y << " at " << x << "," << y;
            }
        }
    }
}

TEST(PanelView, PanelsSitApartWithTheFrontAbove) {
    auto screens = dark_screens();
    for(auto& line : screens->front) {
        for(auto& led : line) {
            led[0] = led[1] = led[2] = 65535;
        }
    }
    memset(screens->back, 15, sizeof(screens->back));
    Picture picture(*screens);
    /* Whole rows: the margins black, the front's rows dotted, the back's
     * rows white from its first column to its last. */
    auto row_lit = [&](uint32_t y) {
        for(uint32_t x = 0; x < PANEL_VIEW_WIDTH; x++) {
            if(!(picture.at(x, y) == kBlack)) {
                return true;
            }
        }
        return false;
    };
    // 16 LED rows of 8 pixels make the front 128 high, and 80 rows of 4 make the back 320 high.
    const uint32_t front_end = PANEL_VIEW_FRONT_Y + 16 * 8, back_end = PANEL_VIEW_BACK_Y + 80 * 4;
    // Both comparisons are strict, so at least one dark row lies between the panels and one below
    // the back.
    ASSERT_LT(front_end, PANEL_VIEW_BACK_Y);
    ASSERT_LT(back_end, PANEL_VIEW_HEIGHT);
    for(uint32_t y = 0; y < PANEL_VIEW_HEIGHT; y++) {
        bool in_front = y >= PANEL_VIEW_FRONT_Y && y < front_end;
        bool in_back = y >= PANEL_VIEW_BACK_Y && y < back_end;
        if(!in_front && !in_back) {
            EXPECT_FALSE(row_lit(y)) << y;
        }
        if(in_back) {
            const Bgr white = {255, 255, 255};
            for(uint32_t x = 0; x < PANEL_VIEW_WIDTH; x++) {
                bool inside = x >= PANEL_VIEW_BACK_X && x < PANEL_VIEW_BACK_X + 640;
                ASSERT_EQ(picture.at(x, y), inside ? white : kBlack) << x << "," << y;
            }
        }
    }
    // Four pixels down runs through the middle of the first row of dots; the cell's top edge would
    // be a poor probe, since its corners are dark.
    EXPECT_TRUE(row_lit(PANEL_VIEW_FRONT_Y + 4));
    EXPECT_GE(PANEL_VIEW_BACK_X, PANEL_VIEW_MARGIN);
    EXPECT_GE(PANEL_VIEW_FRONT_X, PANEL_VIEW_MARGIN);
}

TEST(PanelView, WritesThePictureAsPng) {
    auto screens = dark_screens();
    // Only blue is lit, so red and blue swapped on the way to the file or back would change the
    // bytes.
    screens->front[0][0][2] = 65535;
    screens->back[5] = 7;
    Picture picture(*screens);
    // The process id keeps test processes running side by side from writing to the same file.
    std::string path = testing::TempDir() + "panel_view_" + std::to_string(getpid()) + ".png";
    char error[200] = "";
    ASSERT_TRUE(panel_view_write_png(path.c_str(), picture.pixels.data(), error, sizeof(error))) << error;
    PngFrame frame = {};
    ASSERT_TRUE(png_frame_read(path.c_str(), PngFrameFormatRgb888, &frame, error, sizeof(error))) << error;
    EXPECT_EQ(frame.width, PANEL_VIEW_WIDTH);
    EXPECT_EQ(frame.height, PANEL_VIEW_HEIGHT);
    EXPECT_EQ(memcmp(frame.pixels, picture.pixels.data(), picture.pixels.size()), 0);
    png_frame_free(&frame);
    remove(path.c_str());

    // A path that cannot be created must give false and a message, not just a missing file.
    EXPECT_FALSE(panel_view_write_png("/nonexistent-folder/x.png", picture.pixels.data(), error, sizeof(error)));
    EXPECT_STRNE(error, "");
}

} // namespace
