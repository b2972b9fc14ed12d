// The SSD1320 model: commands and memory as the controller takes them, its
// complaints, the picture and the frame-sync pulses.
#include <gtest/gtest.h>

#include "back_display_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sends one transfer to the back display at the data/command level.
void send(bool data, const Bytes& bytes) {
    // The level is set before the bytes move, since it decides whether they are taken as commands
    // or as pixel data. The pin must already be an output.
    vorn_hal_gpio_write(&gpio_back_display_dc, data);
    vorn_hal_spi_acquire(&vorn_hal_spi_bus_handle_back_display);
    vorn_hal_spi_bus_tx(&vorn_hal_spi_bus_handle_back_display, bytes.data(), bytes.size(), 100);
    vorn_hal_spi_release(&vorn_hal_spi_bus_handle_back_display);
}

void set_supply(bool on) {
    vorn_hal_gpio_write(&gpio_back_display_vcc_en, on);
}

// The model with the supply and the display on; data/command and supply
// are outputs.
void model_run(const std::function<void(Ssd1320Model*)>& body, Ssd1320ModelOptions options = {}) {
    // Setting the supply and sending 0xAF already pass through the model, so a body that counts
    // complaints or picture changes compares with a value it took itself.
    back_display_run(
        [&](Ssd1320Model* model) {
            vorn_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
            vorn_hal_gpio_init_simple(&gpio_back_display_vcc_en, GpioModeOutputPushPull);
            set_supply(true);
            send(false, {0xAF});
            body(model);
        },
        options
    );
}

struct Placement {
    const char* name;
    // The parameter of command 0x20: 0 moves on along the columns first, 1 along the rows first.
    uint8_t mode;
    // Where four bytes 1, 2, 3, 4 land in the window columns 2..3, rows
    // 5..6: (column, row) of each.
    std::vector<std::pair<uint8_t, uint8_t>> cells;
};

TEST(Ssd1320Model, DataFillsTheWindowInItsAddressingMode) {
    const Placement cases[] = {
        {"horizontal", 0, {{2, 5}, {3, 5}, {2, 6}, {3, 6}}},
        {"vertical", 1, {{2, 5}, {2, 6}, {3, 5}, {3, 6}}},
    };
    for(const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        model_run([&](Ssd1320Model* model) {
            // Three commands share one transfer, so the model has to find where each one ends from
            // its number of parameters.
            send(false, {0x20, c.mode, 0x21, 2, 3, 0x22, 5, 6});
            send(true, {1, 2, 3, 4});
            for(size_t i = 0; i < c.cells.size(); i++) {
                // The value i + 1 is the byte sent at position i. In vertical mode the 2 lands at
                // column 2, row 6, while in horizontal mode it lands at column 3, row 5.
                EXPECT_EQ(ssd1320_model_get_ram(model, c.cells[i].first, c.cells[i].second), i + 1) << i;
            }
            // The cells just right of the window and just below it must stay untouched.
            EXPECT_EQ(ssd1320_model_get_ram(model, 4, 5), 0);
            EXPECT_EQ(ssd1320_model_get_ram(model, 2, 7), 0);
            Ssd1320ModelState state = ssd1320_model_get_state(model);
            EXPECT_EQ(state.complaints, 0u);
            // Only the four pixel bytes count here, not the eight command bytes before them.
            EXPECT_EQ(state.data_bytes, 4u);
        });
    }
}

TEST(Ssd1320Model, EvenPixelIsTheLowNibble) {
    model_run([](Ssd1320Model* model) {
        send(false, {0x21, 0, 79, 0x22, 0, 159});
        // 0xA1 gives pixel 0 the level 1 and pixel 1 the level 0xA; 0x0F gives pixel 2 the level
        // 0xF and pixel 3 the level 0.
        send(true, {0xA1, 0x0F});
        Bytes picture(SSD1320_MODEL_WIDTH * SSD1320_MODEL_HEIGHT);
        ssd1320_model_get_picture(model, picture.data());
        EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 5), (Bytes{0x1, 0xA, 0xF, 0x0, 0x0}));
    });
}

struct Complaint {
    const char* name;
    // Data/command level and bytes of each transfer, sent in this order.
    std::vector<std::pair<bool, Bytes>> transfers;
};

class Ssd1320ModelComplaintTest : public testing::TestWithParam<Complaint> {};

TEST_P(Ssd1320ModelComplaintTest, SaysSoOnceAndKeepsItsState) {
    model_run([](Ssd1320Model* model) {
        // A small window that differs from the reset one. It lets five bytes run past the end, and
        // it shows whether a refused command changed the window anyway.
        send(false, {0x21, 2, 3, 0x22, 5, 6});
        Ssd1320ModelState before = ssd1320_model_get_state(model);
        testing::internal::CaptureStderr();
        for(const auto& [data, bytes] : GetParam().transfers) {
            send(data, bytes);
        }
        std::string said = testing::internal::GetCapturedStderr();
        Ssd1320ModelState after = ssd1320_model_get_state(model);
        EXPECT_EQ(after.complaints, before.complaints + 1);
        // Searching backwards from position 0 can only match at the very start, so this checks the
        // prefix. Together with the single newline it means exactly one line was printed.
        EXPECT_EQ(said.rfind("ssd1320: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The window set at the start must survive. Had the refused 0x21, 0, 80 been taken, the
        // column start would be 0; had 0x22, 9, 8 been taken, the row end would be 8.
        EXPECT_EQ(after.column_start, 2);
        EXPECT_EQ(after.row_end, 6);
        EXPECT_EQ(after.addressing_mode, 0);
        EXPECT_EQ(after.contrast, before.contrast);
    });
}

// 80 is the first column past the memory. DataInsideACommand adds a data transfer to the one of
// CommandCutShort and must still give a single complaint. Five bytes are one more than the window
// of two by two holds.
INSTANTIATE_TEST_SUITE_P(
    Refused,
    Ssd1320ModelComplaintTest,
    testing::Values(
        Complaint{"UnknownCommand", {{false, {0x55}}}},
        Complaint{"ColumnWindowPastTheMemory", {{false, {0x21, 0, 80}}}},
        Complaint{"RowWindowBackwards", {{false, {0x22, 9, 8}}}},
        Complaint{"AddressingModeTwo", {{false, {0x20, 2}}}},
        Complaint{"CommandCutShort", {{false, {0x81}}}},
        Complaint{"DataInsideACommand", {{false, {0x81}}, {true, {0x00}}}},
        Complaint{"DataPastTheWindow", {{true, {1, 2, 3, 4, 5}}}}
    ),
    [](const testing::TestParamInfo<Complaint>& info) { return std::string(info.param.name); }
);

TEST(Ssd1320Model, DataPastTheWindowWrapsToItsStart) {
    model_run([](Ssd1320Model* model) {
        send(false, {0x21, 2, 3, 0x22, 5, 6});
        // The overrun makes the model complain on stderr. Capturing it keeps the expected line out
        // of the test output.
        testing::internal::CaptureStderr();
        send(true, {1, 2, 3, 4, 5});
        testing::internal::GetCapturedStderr();
        // The fifth byte replaces the 1 in the first cell, while the second cell keeps its 2.
        EXPECT_EQ(ssd1320_model_get_ram(model, 2, 5), 5);
        EXPECT_EQ(ssd1320_model_get_ram(model, 3, 5), 2);
    });
}

TEST(Ssd1320Model, PictureShowsOnlyWhatAPersonWouldSee) {
    // The cases form one sequence on a single model: each step starts from the state the one
    // before it left, so their order matters.
    struct Case {
        const char* name;
        std::function<void()> step;
        // Inverse turns level 6 into 15 - 6 = 9. With all pixels on the level is 15, whether
        // inverse is set or not.
        uint8_t level; // of pixel 0, whose memory level is 6
        bool changes;
    };
    const Case cases[] = {
        {"display off", [] { send(false, {0xAE}); }, 0, true},
        {"display on", [] { send(false, {0xAF}); }, 6, true},
        {"inverse", [] { send(false, {0xA7}); }, 9, true},
        {"all on over inverse", [] { send(false, {0xA5}); }, 15, true},
        {"memory again, inverse", [] { send(false, {0xA4}); }, 9, true},
        {"normal", [] { send(false, {0xA6}); }, 6, true},
        {"contrast is not applied",
         [] {
             send(false, {0x81, 0x00});
         },
         6,
         false},
        {"same data again",
         [] {
             // Setting the window again puts the write position back at its start. Without it the
             // 0x06 would go into the next cell and change the picture.
             send(false, {0x21, 0, 79, 0x22, 0, 159});
             send(true, {0x06});
         },
         6,
         false},
        {"supply off", [] { set_supply(false); }, 0, true},
        {"display off while dark", [] { send(false, {0xAE}); }, 0, false},
        {"display on while dark", [] { send(false, {0xAF}); }, 0, false},
        {"supply on", [] { set_supply(true); }, 6, true},
    };
    model_run([&](Ssd1320Model* model) {
        send(false, {0x21, 0, 79, 0x22, 0, 159});
        send(true, {0x06});
        Bytes picture(SSD1320_MODEL_WIDTH * SSD1320_MODEL_HEIGHT);
        uint32_t hook_calls = 0;
        // The context is the address of the counter, which the hook increases by one on each call.
        ssd1320_model_set_change_hook(
            model, [](void* context) { ++*static_cast<uint32_t*>(context); }, &hook_calls
        );
        // Read after the hook is set, so that this count and the hook's count cover the same
        // steps.
        const uint32_t changes_before = ssd1320_model_get_picture_changes(model);
        for(const Case& c : cases) {
            SCOPED_TRACE(c.name);
            uint32_t changes = ssd1320_model_get_picture_changes(model);
            c.step();
            ssd1320_model_get_picture(model, picture.data());
            EXPECT_EQ(picture[0], c.level);
            // A step that changes the picture counts exactly once, however many pixels it affects.
            EXPECT_EQ(ssd1320_model_get_picture_changes(model) - changes, c.changes ? 1u : 0u);
        }
        EXPECT_EQ(hook_calls, ssd1320_model_get_picture_changes(model) - changes_before);
        // The counter is a local of this body, so the hook must go before its address becomes
        // invalid.
        ssd1320_model_set_change_hook(model, nullptr, nullptr);
    });
}

TEST(Ssd1320Model, PulsesEveryFrameWhileTheSupplyIsOn) {
    // No 0xAF is sent in this run, so the pulses depend on the supply alone and not on the display
    // being on.
    back_display_run([](Ssd1320Model* model) {
        vorn_hal_gpio_init_simple(&gpio_back_display_vcc_en, GpioModeOutputPushPull);
        WireTrace tearing({{wire_port(&gpio_back_display_fr), wire_pin(&gpio_back_display_fr)}});
        vorn_delay_ms(50);
        EXPECT_TRUE(tearing.changes.empty()) << "no pulses without the supply";

        set_supply(true);
        const uint64_t on_ns = kernel_host_time_ns();
        // Pulses come every 10 ms, so stopping at 105 ms falls midway between the tenth and a
        // possible eleventh and does not hang on an edge.
        vorn_delay_ms(105);
        set_supply(false);
        // A pulse after the supply went off would add an entry to the rises and fail the
        // comparison.
        vorn_delay_ms(50);
        std::vector<uint64_t> rises;
        for(const WireTrace::Change& change : tearing.changes) {
            // The trace holds both edges of each pulse; only the rising ones are timed.
            if(change.level) {
                rises.push_back(change.time_ns - on_ns);
            }
        }
        const std::vector<uint64_t> expected = {
            10000000, 20000000, 30000000, 40000000, 50000000, 60000000, 70000000, 80000000, 90000000, 100000000};
        EXPECT_EQ(rises, expected);
        EXPECT_EQ(ssd1320_model_get_state(model).frames, 10u);
    });
}

TEST(Ssd1320Model, ResetBringsTheRegistersBackButKeepsTheMemory) {
    back_display_run([](Ssd1320Model*) {
        // The model made below uses the same bus and the same pins, so the board's own model must
        // come off first or both would take the bytes.
        sim_back_display_detach();
        const GpioPin reset = {VornHalGpioPortD, 1u << 2};
        Ssd1320ModelPins pins;
        pins.cs = {wire_port(&gpio_back_display_cs), wire_pin(&gpio_back_display_cs)};
        pins.dc = {wire_port(&gpio_back_display_dc), wire_pin(&gpio_back_display_dc)};
        pins.supply = {wire_port(&gpio_back_display_vcc_en), wire_pin(&gpio_back_display_vcc_en)};
        pins.tearing = {wire_port(&gpio_back_display_fr), wire_pin(&gpio_back_display_fr)};
        pins.has_reset = true;
        pins.reset = {wire_port(&reset), wire_pin(&reset)};
        vorn_hal_gpio_init_simple(&reset, GpioModeOutputPushPull);
        // The reset wire is active low. It is driven high before the model is made, so that the
        // model starts out of reset.
        vorn_hal_gpio_write(&reset, true);
        vorn_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
        Ssd1320Model* model = ssd1320_model_alloc(sim_spi_get_bus(), pins, Ssd1320ModelOptions{});

        // Display on, contrast 0x33 and a window of the single cell 1, 1, which the 0x5A then
        // fills. Each of them differs from what is expected after the reset, except the memory.
        send(false, {0xAF, 0x81, 0x33, 0x21, 1, 1, 0x22, 1, 1});
        send(true, {0x5A});
        vorn_hal_gpio_write(&reset, false);
        send(false, {0x81, 0x44});
        // The old contrast still reads back while the wire is low; the reset values are checked
        // once it is high again.
        EXPECT_EQ(ssd1320_model_get_state(model).contrast, 0x33) << "bytes in reset are not taken";
        vorn_hal_gpio_write(&reset, true);
        Ssd1320ModelState state = ssd1320_model_get_state(model);
        EXPECT_FALSE(state.display_on);
        // Compared with a default-constructed state, so the test follows the model if its reset
        // contrast is changed.
        EXPECT_EQ(state.contrast, Ssd1320ModelState{}.contrast);
        EXPECT_EQ(state.column_start, 0);
        EXPECT_EQ(ssd1320_model_get_ram(model, 1, 1), 0x5A);
        // The test made this model, so it frees it here, inside the run whose bus the model is
        // attached to.
        ssd1320_model_free(model);
    });
}

} // namespace
