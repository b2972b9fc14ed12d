// The LED panel model: the dual-line stream decoded into the chips'
// registers, frame memory and picture, and its complaints about streams
// that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "panel_stream.h"

using namespace panel_stream;

namespace {

// Each Panel owns its model from construction to destruction, so one test's counts and frame
// memory never reach the next. Don't copy a Panel: both copies would hold the same pointer and
// free it twice.
struct Panel {
    LedPanelModel* model = led_panel_model_alloc();
    ~Panel() {
        led_panel_model_free(model);
    }
    void receive(const Bytes& bytes) {
        led_panel_model_receive(model, bytes.data(), bytes.size());
    }
    uint64_t errors() const {
        return led_panel_model_counts(model).errors;
    }
};

using Picture = uint16_t[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];

// The standard fixes the output of mt19937 for a given seed, so a seed names the same frame on
// every run and platform. Each 32-bit draw is cut to its low 16 bits.
Frame random_frame(uint32_t seed) {
    std::mt19937 random(seed);
    Frame frame = blank_frame();
    for(uint16_t& value : frame) {
        value = static_cast<uint16_t>(random());
    }
    return frame;
}

// The picture holds red, green, blue; the frame blue, green, red.
void expect_picture_is(const LedPanelModel* model, Frame frame) {
    // Static, so one buffer serves each call; what the last call left in it is overwritten before
    // the comparison.
    static Picture picture;
    led_panel_model_picture(model, picture);
    int wrong = 0;
    for(int y = 0; y < LED_PANEL_HEIGHT; y++) {
        for(int x = 0; x < LED_PANEL_WIDTH; x++) {
            for(int colour = 0; colour < 3; colour++) {
                // The order of the two conditions matters: wrong++ runs only after a mismatch, so
                // it counts wrong values, not compared ones. The first five are reported by place,
                // and the count goes on to the total checked below.
                if(picture[y][x][colour] != at(frame, y, x, 2 - colour) && wrong++ < 5) {
                    ADD_FAILURE() << "row " << y << " column " << x << " colour " << colour;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Spells the stream out by hand, without the helpers of panel_stream.h, so that a mistake shared
// by helper and model would still show. A clock takes two bits, LE above SDI, and a word's 16
// clocks take four bytes: 0x0A is 00 00 10 10, two idle clocks and then LE high, while 0x55 is 01
// four times, SDI high alone.
TEST(LedPanelModel, LiteralWordsDecode) {
    Panel panel;
    // Preactive (data 0, LE high for the last 14 clocks), then nine words of
    // 0xFFFF (SDI high on every clock), configuration register 2 written.
    Bytes bytes = {0x0A, 0xAA, 0xAA, 0xAA};
    // Eight words here and the one with the command below make nine, one for each chip in the
    // chain.
    for(int w = 0; w < 8; w++) {
        bytes.insert(bytes.end(), {0x55, 0x55, 0x55, 0x55});
    }
    // 0x5F is 01 01 11 11 and 0xFF is 11 11 11 11: data stays high throughout, and LE joins it for
    // 2 + 4 = 6 clocks.
    bytes.insert(bytes.end(), {0x55, 0x55, 0x5F, 0xFF}); // LE high for the last 6 clocks: WriteCfg2
    panel.receive(bytes);
    EXPECT_EQ(panel.errors(), 0u);
    EXPECT_EQ(led_panel_model_counts(panel.model).register_writes, 1u);
    for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
        EXPECT_EQ(led_panel_model_chip(panel.model, chip).config[1], 0xFFFF) << int(chip);
    }
    // A transfer of a single byte is no word; with this value it counts as a VSYNC, with another
    // it is an error, as the malformed case of 0x02 shows.
    panel.receive({kVsyncByte});
    EXPECT_EQ(led_panel_model_counts(panel.model).vsyncs, 1u);
    EXPECT_EQ(panel.errors(), 0u);
}

// `cmd` is the number of clocks LE stays high at the end of the last word: the 6 of WriteCfg2 is
// the same six clocks that LiteralWordsDecode writes out.
struct RegisterCase {
    const char* name;
    uint8_t cmd;
    int index; // configuration register 1 to 4 as 0 to 3
};

class LedPanelRegisterTest : public testing::TestWithParam<RegisterCase> {};

TEST_P(LedPanelRegisterTest, EachColoursChipsTakeTheirWord) {
    const RegisterCase c = GetParam();
    Panel panel;
    // Three different words, so that a chip which took another colour's word is noticed.
    const uint16_t data[3] = {0x7FFF, 0x73FF, 0x5FFF}; // red, green, blue
    panel.receive(register_write(c.cmd, data));
    EXPECT_EQ(panel.errors(), 0u);
    for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
        // Chips 0, 3, 6 carry blue, 1, 4, 7 green, 2, 5, 8 red.
        uint16_t expected = data[2 - chip % 3];
        LedPanelChip state = led_panel_model_chip(panel.model, chip);
        for(int index = 0; index < 4; index++) {
            // The three registers not addressed must still hold 0, so a write that spills into a
            // neighbour fails too. For chip 4, 4 % 3 is 1 and the word expected is data[1],
            // 0x73FF.
            EXPECT_EQ(state.config[index], index == c.index ? expected : 0) << int(chip) << " " << index;
        }
        EXPECT_FALSE(state.operating);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes,
    LedPanelRegisterTest,
    testing::Values(
        RegisterCase{"WriteCfg1", 4, 0},
        RegisterCase{"WriteCfg2", 6, 1},
        RegisterCase{"WriteCfg3", 8, 2},
        RegisterCase{"WriteCfg4", 10, 3}
    ),
    [](const testing::TestParamInfo<RegisterCase>& info) { return info.param.name; }
);

// Both checks go through each chip, since a single command has to reach the whole chain; the
// second also shows that the state can be left again.
TEST(LedPanelModel, EnableAndDisableOperation) {
    Panel panel;
    panel.receive(command(kEnOp));
    for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
        EXPECT_TRUE(led_panel_model_chip(panel.model, chip).operating);
    }
    panel.receive(command(kDisOp));
    for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
        EXPECT_FALSE(led_panel_model_chip(panel.model, chip).operating);
    }
    EXPECT_EQ(panel.errors(), 0u);
}

TEST(LedPanelModel, DataLatchGroupsFillLinesThenChannels) {
    Panel panel;
    // Two frames' worth in one transfer: the pointer wraps to line 0.
    Bytes bytes;
    for(int g = 0; g < 2 * LED_PANEL_FRAME_LATCHES; g++) {
        uint16_t words[9];
        for(int w = 0; w < 9; w++) {
            // Each latch gets its own block of 16 values, which holds the word index 0 to 8 plus
            // the 1 that marks the second frame. No two words of a frame are alike, so a value
            // tells which latch and chip it came from.
            words[w] = static_cast<uint16_t>((g % LED_PANEL_FRAME_LATCHES) * 16 + w + (g >= LED_PANEL_FRAME_LATCHES));
        }
        group(bytes, words);
    }
    panel.receive(bytes);
    EXPECT_EQ(panel.errors(), 0u);
    LedPanelCounts counts = led_panel_model_counts(panel.model);
    EXPECT_EQ(counts.data_latches, 2u * LED_PANEL_FRAME_LATCHES);
    EXPECT_EQ(counts.frames, 2u);
    for(uint8_t line : {0, 5, 23}) {
        for(uint8_t channel : {0, 9, 15}) {
            for(uint8_t chip : {0, 4, 8}) {
                uint16_t expected = static_cast<uint16_t>((line * 16 + channel) * 16 + chip + 1);
                EXPECT_EQ(led_panel_model_memory(panel.model, chip, line, channel), expected)
                    << int(line) << " " << int(channel) << " " << int(chip);
            }
        }
    }
}

TEST(LedPanelModel, VsyncWordRestartsTheFrame) {
    Panel panel;
    Bytes bytes;
    uint16_t first[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint16_t second[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    for(int g = 0; g < 5; g++) {
        group(bytes, first);
    }
    word(bytes, 0, 3); // VSYNC as a word: the pointer back to 0
    for(int g = 0; g < LED_PANEL_FRAME_LATCHES; g++) {
        group(bytes, second);
    }
    panel.receive(bytes);
    EXPECT_EQ(panel.errors(), 0u);
    EXPECT_EQ(led_panel_model_counts(panel.model).vsyncs, 1u);
    EXPECT_EQ(led_panel_model_memory(panel.model, 0, 0, 0), 2);
    EXPECT_EQ(led_panel_model_memory(panel.model, 8, 0, 4), 2);
}

// Operating chips, the scan in force and a frame: what the picture shows.
struct LightCase {
    const char* name;
    bool enable_operation;
    const uint8_t* scan; // NULL: the scan stopped
    bool lit;
};

// Written out in full because C++ sets omitted array elements to 0, which is not the value used
// here.
const uint8_t kScanOff[LED_PANEL_SCAN_LINES] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
};

class LedPanelLightTest : public testing::TestWithParam<LightCase> {};

TEST_P(LedPanelLightTest, FrameShowsOnlyWhileScannedAndOperating) {
    const LightCase c = GetParam();
    Panel panel;
    if(c.enable_operation) {
        panel.receive(command(kEnOp));
    }
    led_panel_model_set_scan(panel.model, c.scan);
    // The frame is sent in the dark cases too and must be received without an error: whether it
    // shows depends on the scan and the chips' state, not on the stream.
    Frame frame = random_frame(7);
    panel.receive(frame_stream(frame));
    EXPECT_EQ(panel.errors(), 0u);
    EXPECT_EQ(led_panel_model_is_lit(panel.model), c.lit);
    expect_picture_is(panel.model, c.lit ? frame : blank_frame());
}

INSTANTIATE_TEST_SUITE_P(
    States,
    LedPanelLightTest,
    testing::Values(
        LightCase{"OperatingAndScanned", true, kScanOn, true},
        LightCase{"ScanAllOff", true, kScanOff, false},
        LightCase{"ScanStopped", true, nullptr, false},
        LightCase{"NotOperating", false, kScanOn, false}
    ),
    [](const testing::TestParamInfo<LightCase>& info) { return info.param.name; }
);

TEST(LedPanelModel, OneScanLineLightsItsThreeColumns) {
    Panel panel;
    panel.receive(command(kEnOp));
    uint8_t scan[LED_PANEL_SCAN_LINES];
    memcpy(scan, kScanOff, sizeof scan);
    scan[5] = kScanOn[5];
    led_panel_model_set_scan(panel.model, scan);
    Frame frame = random_frame(11);
    panel.receive(frame_stream(frame));
    Frame expected = blank_frame();
    for(int y = 0; y < LED_PANEL_HEIGHT; y++) {
        for(int x : {5, 29, 53}) {
            for(int byte = 0; byte < 3; byte++) {
                at(expected, y, x, byte) = at(frame, y, x, byte);
            }
        }
    }
    expect_picture_is(panel.model, expected);
}

// The steps build on each other, as the counter is never reset. A frame stored in the dark adds
// nothing; starting the scan reveals it and gives 1; repeating both frame and scan keeps 1; a
// different frame gives 2; losing power darkens the picture and gives 3, with the memory back at
// 0.
TEST(LedPanelModel, ChangesCountWhatTheViewerWouldSee) {
    Panel panel;
    panel.receive(command(kEnOp));
    Frame frame = random_frame(3);
    panel.receive(frame_stream(frame));
    EXPECT_EQ(led_panel_model_changes(panel.model), 0u) << "dark: nothing to see yet";
    led_panel_model_set_scan(panel.model, kScanOn);
    EXPECT_EQ(led_panel_model_changes(panel.model), 1u);
    panel.receive(frame_stream(frame));
    led_panel_model_set_scan(panel.model, kScanOn);
    EXPECT_EQ(led_panel_model_changes(panel.model), 1u) << "the same frame again";
    panel.receive(frame_stream(random_frame(4)));
    EXPECT_EQ(led_panel_model_changes(panel.model), 2u);
    led_panel_model_power_cycle(panel.model);
    EXPECT_EQ(led_panel_model_changes(panel.model), 3u);
    EXPECT_FALSE(led_panel_model_is_lit(panel.model));
    EXPECT_EQ(led_panel_model_memory(panel.model, 0, 0, 0), 0);
}

// `complaint` is a fragment that has to occur in the message, not the whole message.
struct MalformedCase {
    const char* name;
    Bytes stream;
    const char* complaint;
};

class LedPanelMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(LedPanelMalformedTest, SaysSoOnce) {
    const MalformedCase c = GetParam();
    Panel panel;
    testing::internal::CaptureStderr();
    panel.receive(c.stream);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(panel.errors(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(said.rfind("led_panel: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
    // One newline means one line of complaint: a single fault must not set off a string of further
    // messages.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// `count` zero words, `cmd` on the last.
Bytes zero_words(int count, uint8_t cmd) {
    Bytes out;
    for(int w = 0; w < count; w++) {
        word(out, 0, w == count - 1 ? cmd : 0);
    }
    return out;
}

// A group is nine words of four bytes, so 36 bytes go. What is left is still whole words and whole
// groups, and the latch count is the only thing to complain about.
Bytes frame_less_one_group() {
    Bytes out = frame_stream(random_frame(1));
    out.resize(out.size() - 9 * 4);
    return out;
}

// Each stream breaks one rule only, since the test wants exactly one error. In the first, 0x80 in
// the second byte raises LE on the fifth of 16 clocks, which is bit 11 of the pattern, 0x0800.
INSTANTIATE_TEST_SUITE_P(
    Streams,
    LedPanelMalformedTest,
    testing::Values(
        MalformedCase{"LeNotAtTheWordsEnd", {0x00, 0x80, 0x00, 0x00}, "LE pattern 0x0800"},
        MalformedCase{"UnknownCommand", zero_words(1, 2), "unexpected command 2"},
        MalformedCase{"LatchAfterEightWords", zero_words(8, kDataLatch), "data latch after 8 words"},
        MalformedCase{"RegisterWriteWithoutPreactive", zero_words(9, kWriteCfg1), "without Preactive"},
        MalformedCase{"NotWholeWords", {0, 0, 0, 0, 0, 0}, "6 bytes is not whole words"},
        MalformedCase{"OneByteThatIsNoVsync", {0x02}, "not a VSYNC"},
        MalformedCase{"ShortFrame", frame_less_one_group(), "383 of 384 data latches"}
    ),
    [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; }
);

TEST(LedPanelModel, ShortFrameDoesNotShiftTheNextOne) {
    Panel panel;
    panel.receive(command(kEnOp));
    led_panel_model_set_scan(panel.model, kScanOn);
    Bytes cut = frame_stream(random_frame(5));
    cut.resize(cut.size() / 2);
    testing::internal::CaptureStderr();
    panel.receive(cut);
    // Ends the capture and drops the text; the wording is covered by the malformed cases.
    testing::internal::GetCapturedStderr();
    Frame frame = random_frame(6);
    panel.receive(frame_stream(frame));
    // The one error belongs to the cut frame. The full frame must add none and must land from the
    // first latch on, or the picture below would be displaced.
    EXPECT_EQ(panel.errors(), 1u);
    expect_picture_is(panel.model, frame);
}

} // namespace
