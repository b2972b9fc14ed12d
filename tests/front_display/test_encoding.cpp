// The LED driver chips' stream: word, frame and register-write encodings for
// chosen inputs, and the tables the frame encoding uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "led_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes word(uint16_t data, uint32_t cmd) {
    Bytes out(LED_DRIVER_WORD_SIZE);
    led_driver_encode_word(out.data(), data, cmd);
    return out;
}

std::vector<uint16_t> index_lut() {
    std::vector<uint16_t> lut(FRONT_DISPLAY_PIXEL_COUNT);
    front_display_index_lut_generate(lut.data());
    return lut;
}

std::vector<uint16_t> gamma_lut(uint8_t brightness) {
    std::vector<uint16_t> lut(256);
    front_display_gamma_lut_generate(lut.data(), 2.8f, brightness);
    return lut;
}

Bytes encode(const Bytes* frame, const std::vector<uint16_t>& gamma) {
    std::vector<uint16_t> positions = index_lut();
    Bytes out(LED_DRIVER_FRAME_STREAM_SIZE, 0xEE);
    led_driver_encode_buffer(out.data(), frame ? frame->data() : nullptr, gamma.data(), positions.data());
    return out;
}

// A stream of black pixels: zeros but the data latch on each group's last
// clock.
Bytes black_stream() {
    Bytes out(LED_DRIVER_FRAME_STREAM_SIZE, 0);
    for(size_t group = 0; group < LED_DRIVER_GROUP_COUNT; group++) {
        out[group * LED_DRIVER_GROUP_SIZE + LED_DRIVER_GROUP_SIZE - 1] = 0x02;
    }
    return out;
}

// Data on the even bits, MSB first; LE (odd bits) high for the word's last
// `cmd` clocks.
TEST(LedDriverWord, DataOnEvenBitsCommandOnTrailingOddBits) {
    struct Case {
        uint16_t data;
        uint32_t cmd;
        Bytes bytes;
    } cases[] = {
        {0x0000, LedDriverCmdNone, {0x00, 0x00, 0x00, 0x00}},
        {0xFFFF, LedDriverCmdNone, {0x55, 0x55, 0x55, 0x55}},
        {0x1234, LedDriverCmdNone, {0x01, 0x04, 0x05, 0x10}},
        {0x0000, LedDriverCmdDataLatch, {0x00, 0x00, 0x00, 0x02}},
        {0x0000, LedDriverCmdVsync, {0x00, 0x00, 0x00, 0x2A}},
        {0x0000, LedDriverCmdWriteCfg1, {0x00, 0x00, 0x00, 0xAA}},
        {0x8001, LedDriverCmdReadCfg1, {0x40, 0x00, 0x02, 0xAB}},
        {0x0000, LedDriverCmdPreactive, {0x0A, 0xAA, 0xAA, 0xAA}},
        {0xFFFF, 16, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(word(c.data, c.cmd), c.bytes) << std::hex << c.data << " cmd " << std::dec << c.cmd;
    }
}

TEST(LedDriverWord, VsyncByteIsThreeLeClocksAlone) {
    // LE on the first three clocks of the byte, SDI low throughout.
    EXPECT_EQ(LED_DRIVER_VSYNC_BYTE, 0x80u | 0x20u | 0x08u);
}

TEST(LedDriverRegWrite, PreactiveThenThreeGroupsBlueGreenRedCommandOnLastWord) {
    struct Case {
        LedDriverCommand cmd;
        uint16_t data[3]; // red, green, blue
        Bytes blue, green, red, red_last;
    } cases[] = {
        {LedDriverCmdWriteCfg1,
         {0x1730, 0x1730, 0x1730},
         {0x01, 0x15, 0x05, 0x00},
         {0x01, 0x15, 0x05, 0x00},
         {0x01, 0x15, 0x05, 0x00},
         {0x01, 0x15, 0x05, 0xAA}},
        {LedDriverCmdWriteCfg2,
         {0x7FFF, 0x73FF, 0x5FFF},
         {0x11, 0x55, 0x55, 0x55},
         {0x15, 0x05, 0x55, 0x55},
         {0x15, 0x55, 0x55, 0x55},
         {0x15, 0x55, 0x5F, 0xFF}},
        {LedDriverCmdEnOp,
         {0, 0, 0},
         {0x00, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00},
         {0x00, 0x00, 0x00, 0x00},
         {0x00, 0xAA, 0xAA, 0xAA}},
    };
    for(const Case& c : cases) {
        Bytes out(LED_DRIVER_REG_WRITE_SIZE, 0xEE);
        led_driver_encode_reg_write(out.data(), c.cmd, c.data);
        Bytes expected = {0x0A, 0xAA, 0xAA, 0xAA};
        for(int group = 0; group < 3; group++) {
            expected.insert(expected.end(), c.blue.begin(), c.blue.end());
            expected.insert(expected.end(), c.green.begin(), c.green.end());
            const Bytes& red = group == 2 ? c.red_last : c.red;
            expected.insert(expected.end(), red.begin(), red.end());
        }
        EXPECT_EQ(out, expected) << "cmd " << c.cmd;
    }
}

TEST(FrontDisplayIndexLut, PermutationOfEveryPixel) {
    std::vector<uint16_t> lut = index_lut();
    std::vector<int> seen(FRONT_DISPLAY_PIXEL_COUNT, 0);
    for(uint16_t entry : lut) {
        ASSERT_LT(entry, FRONT_DISPLAY_PIXEL_COUNT);
        seen[entry]++;
    }
    for(size_t pixel = 0; pixel < seen.size(); pixel++) {
        EXPECT_EQ(seen[pixel], 1) << "pixel " << pixel;
    }
}

TEST(FrontDisplayIndexLut, ChosenPositions) {
    // Stream position -> (x, y): groups of three pixels a third of the panel
    // apart, rows 15..8 then 0..7 within a column of 48 positions.
    struct Case {
        uint16_t t, x, y;
    } cases[] = {
        {0, 48, 15},
        {1, 24, 15},
        {2, 0, 15},
        {3, 48, 14},
        {21, 48, 8},
        {24, 48, 0},
        {47, 0, 7},
        {48, 49, 15},
        {1102, 46, 7},
        {1151, 23, 7},
    };
    std::vector<uint16_t> lut = index_lut();
    for(const Case& c : cases) {
        EXPECT_EQ(lut[c.t], c.y * FRONT_DISPLAY_WIDTH + c.x) << "t " << c.t;
    }
}

TEST(FrontDisplayGamma, ZeroBrightnessIsDarkAndAboveHundredIsHundred) {
    struct Case {
        uint8_t brightness;
        uint8_t same_as;
    } cases[] = {{101, 100}, {150, 100}, {255, 100}};
    EXPECT_EQ(gamma_lut(0), std::vector<uint16_t>(256, 0));
    for(const Case& c : cases) {
        EXPECT_EQ(gamma_lut(c.brightness), gamma_lut(c.same_as)) << int(c.brightness);
    }
}

TEST(FrontDisplayGamma, MonotoneFromZeroToCeilingOfScaleAtEveryBrightness) {
    for(int brightness = 1; brightness <= 100; brightness++) {
        std::vector<uint16_t> lut = gamma_lut(static_cast<uint8_t>(brightness));
        EXPECT_EQ(lut[0], 0) << brightness;
        for(int i = 1; i < 256; i++) {
            ASSERT_GE(lut[i], lut[i - 1]) << "brightness " << brightness << " entry " << i;
        }
        double scale = brightness * 65535.0 / 100.0;
        EXPECT_NEAR(lut[255], std::ceil(scale), 1.0) << brightness;
        EXPECT_GE(lut[255], scale - 0.01) << brightness;
    }
}

TEST(FrontDisplayGamma, ExactValuesAtFullBrightness) {
    // ceil(65535 * (i / 255)^2.8), worked out by hand.
    struct Case {
        uint8_t i;
        uint16_t value;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {16, 29}, {64, 1367}, {128, 9514}, {200, 33193}, {254, 64818}, {255, 65535}};
    std::vector<uint16_t> lut = gamma_lut(100);
    for(const Case& c : cases) {
        EXPECT_EQ(lut[c.i], c.value) << "entry " << int(c.i);
    }
}

TEST(LedDriverFrame, BlankAndBlackFramesAreZerosWithGroupLatches) {
    Bytes black(FRONT_DISPLAY_FRAME_SIZE, 0);
    EXPECT_EQ(encode(nullptr, gamma_lut(100)), black_stream());
    EXPECT_EQ(encode(&black, gamma_lut(100)), black_stream());
    // At brightness 0 every colour is dark.
    Bytes white(FRONT_DISPLAY_FRAME_SIZE, 0xFF);
    EXPECT_EQ(encode(&white, gamma_lut(0)), black_stream());
}

TEST(LedDriverFrame, BlackPixelShortcutEqualsGeneralPath) {
    // Pixels (0, 0, 1) take the general path; with a table that maps 1 to
    // 0 they must come out as the shortcut's black pixels.
    std::vector<uint16_t> gamma(256, 0x1234);
    gamma[0] = 0;
    gamma[1] = 0;
    Bytes almost_black(FRONT_DISPLAY_FRAME_SIZE, 0);
    for(size_t pixel = 0; pixel < FRONT_DISPLAY_PIXEL_COUNT; pixel++) {
        almost_black[pixel * 3 + 2] = 1;
    }
    Bytes black(FRONT_DISPLAY_FRAME_SIZE, 0);
    EXPECT_EQ(encode(&almost_black, gamma), encode(&black, gamma));
}

TEST(LedDriverFrame, ChosenPixelsAtTheirStreamPlaces) {
    // gamma[v] = v * 0x101: each byte value shows twice in its word.
    std::vector<uint16_t> gamma(256);
    for(int v = 0; v < 256; v++) {
        gamma[v] = static_cast<uint16_t>(v * 0x101);
    }
    struct Case {
        uint16_t x, y;
        uint8_t blue, green, red;
        size_t offset; // of the pixel's first word in the stream
        Bytes words;   // blue, green, red words
    } cases[] = {
        // Stream position 1: the middle pixel of group 0.
        {24, 15, 0x12, 0x80, 0xFF, 12, {0x01, 0x04, 0x01, 0x04, 0x40, 0x00, 0x40, 0x00, 0x55, 0x55, 0x55, 0x55}},
        // Stream position 1151: the last pixel, its red word carries the
        // group's latch.
        {23, 7, 0x01, 0x00, 0xFF, 13812, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x57}},
    };
    for(const Case& c : cases) {
        Bytes frame(FRONT_DISPLAY_FRAME_SIZE, 0);
        size_t pixel = (c.y * FRONT_DISPLAY_WIDTH + c.x) * 3;
        frame[pixel] = c.blue;
        frame[pixel + 1] = c.green;
        frame[pixel + 2] = c.red;
        Bytes expected = black_stream();
        for(size_t i = 0; i < c.words.size(); i++) {
            expected[c.offset + i] |= c.words[i];
        }
        EXPECT_EQ(encode(&frame, gamma), expected) << c.x << "," << c.y;
    }
}

} // namespace
