// The back display service: packing, frame sync, the double buffer and
// sleep holders, on the simulated board with the SSD1320 model.
#include <gtest/gtest.h>

#include <random>

#include <back_display/back_display.h>
#include <back_display/back_display_i.h>
#include <back_display/back_display_srv.h>
#include <vorn/core/record.h>
#include <vorn/core/thread.h>

#include "back_display_run.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One byte per pixel, 160 * 80 = 12800 bytes; the packed 4-bit frame is half of that, 6400.
constexpr size_t kL8Bytes = 160 * 80;

TEST(BackDisplayPacking, UpperNibblesEvenPixelLow) {
    struct Case {
        uint8_t even, odd, packed;
    };
    // In the first case the even pixel 0x12 gives 1 for the low half and the odd pixel 0xAB gives
    // A for the high half, so 0xA1. The last case shows that the lower nibble is dropped, not
    // rounded: 0x7F gives 7, not 8.
    const Case cases[] = {
        {0x12, 0xAB, 0xA1},
        {0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0xFF},
        {0xF0, 0x0F, 0x0F},
        {0x0F, 0xF0, 0xF0},
        {0x80, 0x00, 0x08},
        {0x00, 0x80, 0x80},
        {0x7F, 0x10, 0x17},
    };
    for(const Case& c : cases) {
        const uint8_t l8[2] = {c.even, c.odd};
        // Starts non-zero so that a packer that ORs into the old content, or leaves the byte
        // unwritten, fails; the all-zero case depends on this.
        uint8_t l4 = 0x5A;
        back_display_l8_to_l4(&l4, l8, 1);
        EXPECT_EQ(l4, c.packed) << std::hex << int(c.even) << " " << int(c.odd);
    }
}

TEST(BackDisplay, SizeIsThePanels) {
    EXPECT_EQ(back_display_get_width(), 160);
    EXPECT_EQ(back_display_get_height(), 80);
}

// The generator comes in by reference, so successive calls give different frames, while the fixed
// seeds in the tests keep the frames the same from run to run.
Bytes random_frame(std::mt19937& random) {
    Bytes frame(kL8Bytes);
    for(uint8_t& byte : frame) {
        byte = static_cast<uint8_t>(random());
    }
    return frame;
}

// The 4-bit frame a panel should hold for an 8-bit one (upper nibbles, the
// even pixel low), from the pixels themselves.
Bytes expected_l4(const Bytes& l8) {
    // The vector starts zeroed, which the OR below needs because two pixels share each byte.
    Bytes l4(l8.size() / 2);
    for(size_t pixel = 0; pixel < l8.size(); pixel++) {
        uint8_t nibble = l8[pixel] >> 4;
        // Pixels 0 and 1 both land in byte 0: 0x12 sets 0x01, then 0xAB adds 0xA0, giving 0xA1.
        l4[pixel / 2] |= pixel % 2 ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    return l4;
}

// The service thread started from the service table's entry, its record
// open; the test body runs below its priority.
void service_run(const std::function<void(BackDisplaySrv*, Ssd1320Model*)>& body, Ssd1320ModelOptions options = {}) {
    back_display_run(
        [&](Ssd1320Model* model) {
            // Lowered before the service starts, so that the service can preempt the body as soon
            // as it has work.
            vorn_thread_set_current_priority(VornThreadPriorityLow);
            VornThread* thread = vorn_thread_alloc_service("BackDisplaySrv", 4096, back_display_srv, nullptr);
            vorn_thread_set_appid(thread, "back_display");
            vorn_thread_start(thread);
            BackDisplaySrv* service = static_cast<BackDisplaySrv*>(vorn_record_open(RECORD_BACK_DISPLAY));
            body(service, model);
            vorn_record_close(RECORD_BACK_DISPLAY);
        },
        options
    );
}

// Tests with these options call ssd1320_model_pulse themselves and so choose the moment of each
// pulse; the others use the default options and just wait.
constexpr Ssd1320ModelOptions kManualPulses = {0};

TEST(BackDisplay, StartsWithThePanelOnAndContrast25) {
    service_run([](BackDisplaySrv*, Ssd1320Model* model) {
        Ssd1320ModelState state = ssd1320_model_get_state(model);
        EXPECT_TRUE(state.supply_on);
        EXPECT_TRUE(state.display_on);
        EXPECT_EQ(state.contrast, 25);
        EXPECT_EQ(state.complaints, 0u);
        const uint8_t table_levels[15] = {
            0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16, 0x1B, 0x1F, 0x24, 0x29, 0x2F, 0x34, 0x3A, 0x3F};
        EXPECT_EQ(Bytes(state.grayscale, state.grayscale + 15), Bytes(table_levels, table_levels + 15));
    });
}

TEST(BackDisplay, TwoDrawsBeforeOnePulseWriteOnlyTheSecond) {
    service_run(
        [](BackDisplaySrv* service, Ssd1320Model* model) {
            std::mt19937 random(7);
            Bytes first = random_frame(random);
            Bytes second = random_frame(random);
            // Attached after the service has started, which keeps the start-up commands out of the
            // record, and before the draws, so that a write made too early is caught.
            SpiRecorder recorder;
            back_display_draw(service, first.data());
            back_display_draw(service, second.data());
            vorn_delay_ms(5);
            EXPECT_TRUE(recorder.transfers.empty()) << "nothing goes out before the pulse";
            ssd1320_model_pulse(model);
            vorn_delay_ms(5);
            // An assertion that stops the test, because the next line indexes the first data
            // transfer.
            ASSERT_EQ(recorder.data().size(), 1u);
            EXPECT_EQ(recorder.data()[0], expected_l4(second));
            // The recorder shows what went over the wire; this shows where it landed, so a wrong
            // window fails here even if the bytes are right.
            EXPECT_EQ(shown_ram(model), expected_l4(second));

            // A pulse without a new frame writes nothing.
            ssd1320_model_pulse(model);
            vorn_delay_ms(5);
            // The recorder opens a new entry on chip select or when the data/command level
            // changes, so one frame makes two: the window commands and the pixel data. The count
            // must still be 2 after the second pulse.
            EXPECT_EQ(recorder.transfers.size(), 2u) << "window and frame of the first pulse only";
        },
        kManualPulses
    );
}

// A Draw raised while the loop hands its bits over arrives as a second
// Draw for a frame the first swap already took: only one swap may happen,
// and the panel gets the newest frame.
TEST(BackDisplay, DrawDuringTheHandOverSwapsOnce) {
    // No service thread runs here: the test calls back_display_process itself, which lets it fix
    // the exact order of events.
    back_display_run(
        [](Ssd1320Model* model) {
            BackDisplaySrv* service = back_display_alloc();
            std::mt19937 random(11);
            Bytes older = random_frame(random);
            Bytes newer = random_frame(random);
            back_display_draw(service, older.data());
            back_display_process(service, BackDisplayEventDraw);
            back_display_process(service, BackDisplayEventTearing);
            ASSERT_EQ(shown_ram(model), expected_l4(older));

            // The older frame is still in one of the two buffers. The first Draw event swaps the
            // newer one in; a second swap would bring the older one back, and the check after the
            // tearing event would fail.
            back_display_draw(service, newer.data());
            back_display_draw(service, newer.data());
            back_display_process(service, BackDisplayEventDraw);
            back_display_process(service, BackDisplayEventDraw);
            back_display_process(service, BackDisplayEventTearing);
            EXPECT_EQ(shown_ram(model), expected_l4(newer));
        },
        kManualPulses
    );
}

TEST(BackDisplay, SleepsWhileAnyHolderAsks) {
    service_run([](BackDisplaySrv* service, Ssd1320Model* model) {
        // Gives the service 1 ms to act on the last request, and also checks that supply and
        // display switch together.
        auto awake = [&] {
            vorn_delay_ms(1);
            Ssd1320ModelState state = ssd1320_model_get_state(model);
            EXPECT_EQ(state.supply_on, state.display_on);
            return state.display_on;
        };
        ASSERT_TRUE(awake());
        // Requests are counted, not stored as a flag: the holders go 1, 2, 1, 0, and the panel
        // wakes only at 0.
        back_display_sleep_mode(service, true);
        EXPECT_FALSE(awake());
        back_display_sleep_mode(service, true);
        EXPECT_FALSE(awake());
        back_display_sleep_mode(service, false);
        EXPECT_FALSE(awake()) << "one holder left";
        back_display_sleep_mode(service, false);
        EXPECT_TRUE(awake());
    });
}

TEST(BackDisplay, SettersReachThePanel) {
    service_run([](BackDisplaySrv* service, Ssd1320Model* model) {
        back_display_set_contrast(service, BackDisplayContrast{0x90});
        BackDisplayGammaTable table;
        for(uint8_t i = 0; i < 15; i++) {
            // Gives rising levels 2, 6, 10 up to 58, which differ from the start-up table from the
            // second entry on, so a table that was never sent is noticed.
            table.data[i] = static_cast<uint8_t>(i * 4 + 2);
        }
        back_display_set_gamma_table(service, &table);
        vorn_delay_ms(1);
        Ssd1320ModelState state = ssd1320_model_get_state(model);
        EXPECT_EQ(state.contrast, 0x90);
        EXPECT_EQ(Bytes(state.grayscale, state.grayscale + 15), Bytes(table.data, table.data + 15));
    });
}

TEST(BackDisplay, RandomFramesReachTheModelAsUpperNibbles) {
    service_run([](BackDisplaySrv* service, Ssd1320Model* model) {
        std::mt19937 random(2027);
        for(int i = 0; i < 8; i++) {
            Bytes frame = random_frame(random);
            back_display_draw(service, frame.data());
            // Long enough for a pulse to come from the model itself and for the frame to be sent
            // after it.
            vorn_delay_ms(25);
            EXPECT_EQ(shown_ram(model), expected_l4(frame)) << "frame " << i;
            Bytes picture(kL8Bytes);
            ssd1320_model_get_picture(model, picture.data());
            for(size_t p = 0; p < kL8Bytes; p++) {
                // Compares pixel by pixel without expected_l4, so a packing mistake shared by the
                // driver and that helper would still show. It stops at the first wrong pixel
                // instead of reporting up to 12800.
                ASSERT_EQ(picture[p], frame[p] >> 4) << "frame " << i << " pixel " << p;
            }
        }
        EXPECT_EQ(ssd1320_model_get_state(model).complaints, 0u);
    });
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The call is a plain function pointer, so the lambdas given for it cannot capture anything.
struct Misuse {
    const char* name;
    void (*call)(BackDisplaySrv* service);
};

// GoogleTest runs suites whose names end in DeathTest before the others, so keep that ending.
class BackDisplayDeathTest : public testing::TestWithParam<Misuse> {};

TEST_P(BackDisplayDeathTest, Crashes) {
    const Misuse misuse = GetParam();
    // The statement runs in a child process, so the crash does not end the test program. The child
    // must exit with code 2 and its stderr must contain the message, which is why the log is made
    // visible there before the call.
    EXPECT_EXIT(
        service_run([&](BackDisplaySrv* service, Ssd1320Model*) {
            log_to_stderr_visible();
            misuse.call(service);
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// Three cases pass a null pointer; the last gives up a sleep request when no holder has made one.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    BackDisplayDeathTest,
    testing::Values(
        Misuse{"DrawWithoutInstance", [](BackDisplaySrv*) { back_display_draw(nullptr, Bytes(kL8Bytes).data()); }},
        Misuse{"DrawWithoutData", [](BackDisplaySrv* s) { back_display_draw(s, nullptr); }},
        Misuse{"GammaWithoutTable", [](BackDisplaySrv* s) { back_display_set_gamma_table(s, nullptr); }},
        Misuse{"WakeWithoutSleep", [](BackDisplaySrv* s) { back_display_sleep_mode(s, false); }}
    ),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); }
);

} // namespace
