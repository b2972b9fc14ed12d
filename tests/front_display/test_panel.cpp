// Round trips through the LED panel model on the simulated board: what the
// chips were told at init, frames as the panel shows them, and a panel that
// stays dark without a battery.
#include <gtest/gtest.h>

#include <vector>

#include "front_display_harness.h"
#include "sim_front_panel.h"
#include <vorn/core/kernel.h>

namespace {

using front_display_test::random_frame;
using front_display_test::run;
using front_display_test::wait_until;

using Bytes = std::vector<uint8_t>;

// An upper limit in milliseconds, not a fixed delay: wait_until returns as soon as the frame has
// settled.
constexpr uint32_t kFrameMs = 100;

// A copy of the panel model's state at one moment, so a test can compare it while the service
// keeps running.
struct Panel {
    uint16_t rgb[LED_PANEL_HEIGHT][LED_PANEL_WIDTH][3];
    bool lit;
    LedPanelCounts counts;
    LedPanelChip chips[LED_PANEL_CHIPS];
};

Panel panel() {
    Panel seen = {};
    // Everything is copied inside the callback, and the model pointer never leaves it.
    sim_front_panel_inspect([&](const LedPanelModel* model) {
        led_panel_model_picture(model, seen.rgb);
        seen.lit = led_panel_model_is_lit(model);
        seen.counts = led_panel_model_counts(model);
        for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
            seen.chips[chip] = led_panel_model_chip(model, chip);
        }
    });
    return seen;
}

// Every channel of the picture is the gamma of its frame byte (frames are
// blue, green, red; the picture red, green, blue). Returns the first
// mismatch as text, empty when none.
std::string picture_mismatch(const Panel& seen, const Bytes& frame) {
    // This is the driver's live table, so the comparison only holds while the brightness is the
    // one the frame was encoded with.
    const uint16_t* gamma = front_display_driver_get()->gamma_lut;
    for(uint32_t y = 0; y < LED_PANEL_HEIGHT; y++) {
        for(uint32_t x = 0; x < LED_PANEL_WIDTH; x++) {
            const uint8_t* pixel = &frame[(y * LED_PANEL_WIDTH + x) * 3];
            for(uint32_t channel = 0; channel < 3; channel++) {
                // Channel 0 (red) takes byte 2 of the pixel, channel 1 byte 1 and channel 2 (blue)
                // byte 0.
                uint16_t expected = gamma[pixel[2 - channel]];
                if(seen.rgb[y][x][channel] != expected) {
                    return "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(channel) +
                           ": " + std::to_string(seen.rgb[y][x][channel]) + " != " + std::to_string(expected);
                }
            }
        }
    }
    return "";
}

// Judges the picture data alone; whether the panel is lit is a separate flag in the copy.
bool all_dark(const Panel& seen) {
    for(const auto& row : seen.rgb) {
        for(const auto& pixel : row) {
            if(pixel[0] || pixel[1] || pixel[2]) {
                return false;
            }
        }
    }
    return true;
}

// Needs an enabled display, since without a battery need_update stays set and the wait runs out. A
// failed assertion leaves only this helper, and the calling test goes on with its next line.
void draw_and_settle(FrontDisplaySrv* display, const Bytes& frame) {
    front_display_draw(display, frame.data());
    // Both flags count: need_update marks a frame still waiting to be sent, send_in_progress one
    // on its way.
    ASSERT_TRUE(wait_until([&] { return !display->send_in_progress && !display->need_update; }, kFrameMs));
}

TEST(FrontDisplayPanel, InitConfiguresEveryChipAndSendsTenVsyncs) {
    run({}, [](FrontDisplaySrv* display) {
        Panel seen = panel();
        // Configuration registers 1 to 4 of the red, green and blue chips,
        // then enable operation: five writes.
        const uint16_t expected[3][4] = {
            {0x1730, 0x5FFF, 0x41F7, 0x4001}, // blue
            {0x1730, 0x73FF, 0x41F7, 0x4001}, // green
            {0x1730, 0x7FFF, 0x41F7, 0x4001}, // red
        };
        EXPECT_EQ(seen.counts.register_writes, 5u);
        for(uint8_t chip = 0; chip < LED_PANEL_CHIPS; chip++) {
            EXPECT_TRUE(seen.chips[chip].operating) << int(chip);
            for(int reg = 0; reg < 4; reg++) {
                // Colours repeat every three chips: chip 4 gives 4 % 3 = 1, the green row, so its
                // second register must hold 0x73FF.
                EXPECT_EQ(seen.chips[chip].config[reg], expected[chip % 3][reg]) << int(chip) << " cfg" << reg + 1;
            }
        }
        EXPECT_EQ(seen.counts.vsyncs, 10u);
        // Start-up alone leaves the panel dark, as it takes an eleventh transfer to light it.
        EXPECT_FALSE(seen.lit);

        for(uint32_t seed = 1; seed <= 3; seed++) {
            draw_and_settle(display, random_frame(seed));
        }
        seen = panel();
        EXPECT_EQ(seen.counts.vsyncs, 10u);
        // One byte for each start-up VSYNC; the three frames drawn above add nothing to this
        // count.
        EXPECT_EQ(sim_front_panel_get_state().bytes_written, 10u);
        EXPECT_EQ(seen.counts.errors, 0u);
    });
}

TEST(FrontDisplayPanel, RandomFramesAppearThroughTheGammaTableAtTheirPlaces) {
    run({}, [](FrontDisplaySrv* display) {
        Panel before = panel();
        EXPECT_FALSE(before.lit);
        EXPECT_TRUE(all_dark(before));
        // Each seed gives a different frame, so a picture left over from the previous round would
        // show up as a mismatch. The first of them is also the transfer that lights the panel.
        for(uint32_t seed = 10; seed < 14; seed++) {
            Bytes frame = random_frame(seed);
            draw_and_settle(display, frame);
            Panel seen = panel();
            EXPECT_TRUE(seen.lit);
            EXPECT_EQ(picture_mismatch(seen, frame), "") << "seed " << seed;
        }
        EXPECT_EQ(panel().counts.errors, 0u);
    });
}

TEST(FrontDisplayPanel, DarkWithoutBatteryLitAfterTheEleventhTransferOnceAttached) {
    front_display_test::Options options;
    options.charger.battery_present = false;
    run(options, [](FrontDisplaySrv* display) {
        Bytes frame = random_frame(21);
        // Drawn once, before there is a battery. The service keeps the frame, and the last check
        // expects this same one without another draw.
        front_display_draw(display, frame.data());
        // Several of the power service's ticks: nothing lights.
        for(int ms = 0; ms < 3000; ms += 10) {
            vorn_delay_ms(10);
            ASSERT_FALSE(panel().lit) << ms;
        }

        front_display_test::set_battery_present(true);
        bool lit_early = false;
        ASSERT_TRUE(wait_until(
            [&] {
                bool lit = panel().lit;
                // Gathered at every 1 ms sample, because the state at the end of the wait could
                // not show that the panel had lit too soon. Once set, the flag stays set.
                lit_early |= lit && front_display_driver_get()->refresh_count < 11;
                // Being lit is not enough to stop: the transfer must also have ended before the
                // picture is compared.
                return lit && !display->send_in_progress;
            },
            3000
        ));
        EXPECT_FALSE(lit_early);
        EXPECT_EQ(picture_mismatch(panel(), frame), "");
    });
}

} // namespace
