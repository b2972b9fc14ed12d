// The front display service on the simulated board: start-up with and
// without a battery, the message table, the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <vorn_hal_display_power.h>

#include "board_run.h"
#include "front_display_harness.h"
#include "front_display_scan.h"
#include <vorn/core/kernel.h>

namespace {

using front_display_test::Options;
using front_display_test::random_frame;
using front_display_test::run;
using front_display_test::wait_until;

using Bytes = std::vector<uint8_t>;

// Long enough for any frame to go out, scan cycle and transfer included.
constexpr uint32_t kFrameMs = 100;

const Bytes kLitTable = {0x11, 0x09, 0x19, 0x05, 0x15, 0x0D, 0x1D, 0x02, 0x12, 0x0A, 0x1A, 0x06,
                         0x16, 0x0E, 0x1E, 0x40, 0x50, 0x48, 0x58, 0x44, 0x54, 0x4C, 0x5C, 0x01};
const Bytes kDarkTable(FRONT_DISPLAY_SCAN_LINES, 0x20);

Bytes scan_table() {
    const uint8_t* table = front_display_scan_get_order_table();
    return Bytes(table, table + FRONT_DISPLAY_SCAN_LINES);
}

Bytes last_frame(const FrontDisplaySrv* display) {
    return Bytes(display->last_frame, display->last_frame + FRONT_DISPLAY_FRAME_SIZE);
}

const FrontDisplayDriver* driver() {
    return front_display_driver_get();
}

// Drawn and gone out (its DrawEnd handled).
void draw_and_settle(FrontDisplaySrv* display, const Bytes& frame) {
    front_display_draw(display, frame.data());
    ASSERT_TRUE(wait_until([&] { return !display->send_in_progress && !display->need_update; }, kFrameMs));
}

Options without_battery() {
    Options options;
    options.charger.battery_present = false;
    return options;
}

// The distinct values brightness_current passes through, in order, sampled
// every millisecond until it has not changed for `quiet_ms`.
std::vector<int> fade_values(const FrontDisplaySrv* display, uint32_t quiet_ms = 100) {
    std::vector<int> values = {display->brightness_current};
    uint32_t unchanged = 0;
    while(unchanged < quiet_ms) {
        vorn_delay_ms(1);
        if(display->brightness_current != values.back()) {
            values.push_back(display->brightness_current);
            unchanged = 0;
        } else {
            unchanged++;
        }
    }
    return values;
}

TEST(FrontDisplayStart, DarkForTenTransfersTheEleventhLightsAndReportsItsEnd) {
    run({}, [](FrontDisplaySrv* display) {
        EXPECT_TRUE(display->enabled);
        EXPECT_EQ(display->power_subscription, nullptr);
        // Ten blank frames went out with the scan output dark, each after a
        // VSYNC command; none was reported to the service.
        EXPECT_EQ(driver()->refresh_count, 10u);
        EXPECT_EQ(driver()->vsync_count, 10u);
        EXPECT_EQ(scan_table(), kDarkTable);
        EXPECT_FALSE(display->send_in_progress);

        draw_and_settle(display, random_frame(1));
        EXPECT_EQ(driver()->refresh_count, 11u);
        EXPECT_EQ(scan_table(), kLitTable);

        // Later frames: reported, no more VSYNC commands.
        for(uint32_t seed = 2; seed < 5; seed++) {
            draw_and_settle(display, random_frame(seed));
        }
        EXPECT_EQ(driver()->refresh_count, 11u);
        EXPECT_EQ(driver()->vsync_count, 10u);
        EXPECT_EQ(last_frame(display), random_frame(4));
    });
}

TEST(FrontDisplayStart, WithoutBatteryFramesAreKeptAndSentOnceItIsReady) {
    run(without_battery(), [](FrontDisplaySrv* display) {
        EXPECT_FALSE(display->enabled);
        EXPECT_NE(display->power_subscription, nullptr);
        front_display_draw(display, random_frame(7).data());
        vorn_delay_ms(kFrameMs);
        EXPECT_FALSE(display->enabled);
        EXPECT_TRUE(display->need_update);
        EXPECT_EQ(last_frame(display), random_frame(7));

        // The power service sees the battery on its next tick.
        front_display_test::set_battery_present(true);
        ASSERT_TRUE(wait_until([&] { return display->enabled && !display->need_update; }, 3000));
        EXPECT_EQ(display->power_subscription, nullptr);
        ASSERT_TRUE(wait_until([&] { return !display->send_in_progress; }, kFrameMs));
        EXPECT_EQ(driver()->refresh_count, 11u);
        EXPECT_EQ(scan_table(), kLitTable);
        EXPECT_EQ(last_frame(display), random_frame(7));
    });
}

TEST(FrontDisplayMessages, DrawWhileBlankedIsDropped) {
    run({}, [](FrontDisplaySrv* display) {
        draw_and_settle(display, random_frame(1));
        front_display_set_blanked(display, true);
        fade_values(display);
        ASSERT_EQ(display->brightness_current, 0);
        front_display_draw(display, random_frame(2).data());
        EXPECT_EQ(last_frame(display), random_frame(1));
    });
}

TEST(FrontDisplayMessages, SleepSendsOneBlackFrameThenCutsPowerAndWakeRestoresIt) {
    run({}, [](FrontDisplaySrv* display) {
        draw_and_settle(display, random_frame(1));
        front_display_sleep_mode(display, true);
        ASSERT_TRUE(wait_until([] { return !vorn_hal_display_power_pin_read(); }, kFrameMs));
        // Cut after the black frame: the stream last sent is all black and
        // the scan output went dark first.
        EXPECT_EQ(last_frame(display), Bytes(FRONT_DISPLAY_FRAME_SIZE, 0));
        Bytes black(LED_DRIVER_FRAME_STREAM_SIZE);
        led_driver_encode_buffer(black.data(), nullptr, driver()->gamma_lut, driver()->index_lut);
        EXPECT_TRUE(std::equal(black.begin(), black.end(), driver()->spi_buf));
        EXPECT_EQ(scan_table(), kDarkTable);
        // The line's falling edge stops the panel.
        ASSERT_TRUE(wait_until([&] { return !display->enabled; }, kFrameMs));
        EXPECT_FALSE(display->power_off_pending);

        // Drawn while the panel is off: kept, and sent once the line's
        // rising edge has started the panel again.
        front_display_draw(display, random_frame(3).data());
        EXPECT_TRUE(display->need_update);
        front_display_sleep_mode(display, false);
        ASSERT_TRUE(wait_until([&] { return display->enabled; }, 1000));
        EXPECT_TRUE(vorn_hal_display_power_pin_read());
        ASSERT_TRUE(wait_until([&] { return !display->send_in_progress && !display->need_update; }, kFrameMs));
        EXPECT_EQ(last_frame(display), random_frame(3));
        EXPECT_EQ(driver()->refresh_count, 11u);
        EXPECT_EQ(scan_table(), kLitTable);
    });
}

TEST(FrontDisplayMessages, BrightnessRebuildsTheGammaTableAndResends) {
    struct Case {
        uint8_t brightness;
        uint16_t full_scale; // gamma of 255: ceil(brightness * 65535 / 100)
    } cases[] = {{40, 26214}, {1, 656}, {0, 0}, {150, 65535}};
    run({}, [&](FrontDisplaySrv* display) {
        draw_and_settle(display, random_frame(1));
        for(const Case& c : cases) {
            front_display_set_brightness(display, FrontDisplayBrightness{c.brightness});
            ASSERT_TRUE(wait_until([&] { return display->brightness_override == c.brightness; }, kFrameMs));
            EXPECT_EQ(driver()->gamma_lut[255], c.full_scale) << int(c.brightness);
            ASSERT_TRUE(wait_until([&] { return !display->send_in_progress && !display->need_update; }, kFrameMs));
        }
    });
}

TEST(FrontDisplayFade, StepsAreATwelfthOfTheOverrideAtLeastOneAndStopAtTheGoal) {
    struct Case {
        uint8_t override_value;
        std::vector<int> blanking;   // from the override down to 0
        std::vector<int> unblanking; // from 0 up to the override
    } cases[] = {
        {7, {7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {30,
         {30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0},
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
        // Steps of 4 end on the override, not beyond it.
        {50,
         {50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2, 0},
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 50}},
        // Above 100 the fade runs between 0 and 100, in steps of a twelfth
        // of the override.
        {200, {100, 84, 68, 52, 36, 20, 4, 0}, {0, 16, 32, 48, 64, 80, 96, 100}},
    };
    for(const Case& c : cases) {
        run({}, [&](FrontDisplaySrv* display) {
            front_display_set_brightness(display, FrontDisplayBrightness{c.override_value});
            front_display_set_blanked(display, true);
            ASSERT_TRUE(wait_until([&] { return display->is_blanked; }, kFrameMs));
            EXPECT_EQ(fade_values(display), c.blanking) << int(c.override_value);
            EXPECT_EQ(driver()->gamma_lut[255], 0);

            front_display_set_blanked(display, false);
            ASSERT_TRUE(wait_until([&] { return !display->is_blanked; }, kFrameMs));
            EXPECT_EQ(fade_values(display), c.unblanking) << int(c.override_value);
            std::vector<uint16_t> gamma(256);
            front_display_gamma_lut_generate(gamma.data(), 2.8f, c.override_value);
            EXPECT_TRUE(std::equal(gamma.begin(), gamma.end(), driver()->gamma_lut)) << int(c.override_value);
            EXPECT_FALSE(display->transition_running);
        });
    }
}

TEST(FrontDisplayFade, BlankingDuringAnUnblankFadeTurnsBackFromWhereItIs) {
    run({}, [](FrontDisplaySrv* display) {
        front_display_set_blanked(display, true);
        ASSERT_TRUE(wait_until([&] { return display->is_blanked; }, kFrameMs));
        fade_values(display);
        front_display_set_blanked(display, false);
        // Steps of 8 every 16 ms: wait for 24, then turn.
        ASSERT_TRUE(wait_until([&] { return display->brightness_current == 24; }, 200));
        front_display_set_blanked(display, true);
        EXPECT_EQ(fade_values(display), (std::vector<int>{24, 16, 8, 0}));
    });
}

TEST(FrontDisplayDeath, NullInstanceOrFrameCrashes) {
    Bytes frame(FRONT_DISPLAY_FRAME_SIZE);
    EXPECT_EXIT(board_run([&] { front_display_draw(nullptr, frame.data()); }), testing::ExitedWithCode(2), "");
    EXPECT_EXIT(
        run({}, [](FrontDisplaySrv* display) { front_display_draw(display, nullptr); }), testing::ExitedWithCode(2), ""
    );
}

} // namespace
