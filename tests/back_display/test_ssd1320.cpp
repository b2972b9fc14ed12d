// The SSD1320 driver on the simulated board: what goes over SPI1, at which
// data/command level, in which order, and the pins around it.
#include <gtest/gtest.h>

#include <drivers/ssd1320/ssd1320.h>

#include "back_display_run.h"
#include "ssd1320_i.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One SPI transfer cut down to its data/command level and its bytes. The time is left out so that
// a whole sequence can be compared with a literal list.
struct Expected {
    bool data;
    Bytes bytes;
};

std::vector<Expected> as_expected(const std::vector<SpiTransfer>& transfers) {
    std::vector<Expected> found;
    for(const SpiTransfer& t : transfers) {
        found.push_back(Expected{t.data, t.bytes});
    }
    return found;
}

// EXPECT_EQ on two vectors of Expected needs this, and it is found because it sits in the same
// namespace as the type.
bool operator==(const Expected& a, const Expected& b) {
    return a.data == b.data && a.bytes == b.bytes;
}

void PrintTo(const Expected& e, std::ostream* os) {
    *os << (e.data ? "data" : "command") << "[" << e.bytes.size() << "]";
    // At most 16 bytes are printed, so that a failed comparison of a whole frame stays readable.
    // The size in brackets still tells a short frame from a full one.
    for(size_t i = 0; i < e.bytes.size() && i < 16; i++) {
        *os << " " << std::hex << int(e.bytes[i]);
    }
}

// Columns 0 to 79 and rows 0 to 159 in one command transfer. It precedes the pixel data of both
// the clear in the init and a draw.
const Bytes kWindow = {0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F};

// Reads the level on the wire itself, so it checks what the driver really put out.
bool supply_level() {
    return gpio_wire_get_level(wire_port(&gpio_back_display_vcc_en), wire_pin(&gpio_back_display_vcc_en));
}

TEST(Ssd1320Driver, InitSendsTheTableClearsThePanelAndWakesIt) {
    back_display_run([](Ssd1320Model* model) {
        SpiRecorder recorder;
        // The trace has to exist before the init, or the rising edge of the supply would be
        // missed.
        WireTrace supply({{wire_port(&gpio_back_display_vcc_en), wire_pin(&gpio_back_display_vcc_en)}});
        ssd1320_init();

        // One entry for each transfer: a command travels together with its parameters at the
        // command level, and only the cleared frame goes out as data.
        const std::vector<Expected> expected = {
            {false, {0xAE}},
            {false, {0xD5, 0x22}},
            {false, {0xA8, 0x4F}},
            {false, {0xD3, 0x78}},
            {false, {0xA2, 0x00}},
            {false, {0xA1}},
            {false, {0xC0}},
            {false, {0xDA, 0x32}},
            {false, {0x81, 0x27}},
            {false, {0xBC, 0x0C}},
            {false, {0xD9, 0x62}},
            {false, {0xDB, 0x30}},
            {false, {0xAD, 0x10}},
            {false, {0xD8, 0xD5, 0xF0, 0x21}},
            {false, {0xBE, 0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16, 0x1B, 0x1F, 0x24, 0x29, 0x2F, 0x34, 0x3A, 0x3F}},
            {false, {0x20, 0x00}},
            {false, {0xA4}},
            {false, {0xA6}},
            {false, kWindow},
            {true, Bytes(SSD1320_FRAME_BYTES, 0x00)},
            {false, {0xAF}},
        };
        EXPECT_EQ(as_expected(recorder.transfers), expected);

        // The supply comes on after the clear, 5 ms before the display.
        ASSERT_EQ(supply.changes.size(), 1u);
        EXPECT_TRUE(supply.changes[0].level);
        // Counting from 0 in the list above, 19 is the cleared frame and 20 is the 0xAF. A step
        // added to or taken from the table moves both indexes.
        const uint64_t clear_ns = recorder.transfers[19].time_ns;
        const uint64_t on_ns = recorder.transfers[20].time_ns;
        EXPECT_GT(supply.changes[0].time_ns, clear_ns);
        EXPECT_GE(on_ns - supply.changes[0].time_ns, 5000000u);
        EXPECT_TRUE(supply_level());

        Ssd1320ModelState state = ssd1320_model_get_state(model);
        EXPECT_TRUE(state.display_on);
        EXPECT_TRUE(state.supply_on);
        EXPECT_EQ(state.complaints, 0u);
        // The 0x27 sent after 0x81 in the table, so the model has taken the parameter and not just
        // seen the bytes.
        EXPECT_EQ(state.contrast, 0x27);
    });
}

TEST(Ssd1320Driver, EachCallSendsItsCommands) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<Expected> expected;
        // Level of the supply wire after the call. Only waking raises it; the other calls must
        // leave it low.
        bool supply_after;
    };
    SSD1320GrayscaleTable table;
    // Gives 1, 4, 7 up to 43. All 15 values differ, so a swapped or dropped entry shows in the
    // comparison.
    for(uint8_t i = 0; i < 15; i++) {
        table.data[i] = static_cast<uint8_t>(3 * i + 1);
    }
    Bytes frame(SSD1320_FRAME_BYTES);
    // Steps of 7 modulo 256 run through all 256 byte values before they repeat, so a shifted or
    // lost byte changes the comparison.
    for(size_t i = 0; i < frame.size(); i++) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<Case> cases = {
        {"contrast", [] { ssd1320_set_contrast(0x5A); }, {{false, {0x81, 0x5A}}}, false},
        {"grey table",
         [&] { ssd1320_set_grayscale_table(&table); },
         {{false, {0xBE, 1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43}}},
         false},
        {"sleep", [] { ssd1320_sleep_mode(true); }, {{false, {0xAE}}}, false},
        {"wake", [] { ssd1320_sleep_mode(false); }, {{false, {0xAF}}}, true},
        {"draw", [&] { ssd1320_draw(frame.data()); }, {{false, kWindow}, {true, frame}}, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        back_display_run([&](Ssd1320Model*) {
            // The init is not called here, so its transfers stay out of the recorder. The pins it
            // would set up must therefore be made outputs by hand.
            vorn_hal_gpio_init_simple(&gpio_back_display_vcc_en, GpioModeOutputPushPull);
            vorn_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
            SpiRecorder recorder;
            c.call();
            EXPECT_EQ(as_expected(recorder.transfers), c.expected);
            EXPECT_EQ(supply_level(), c.supply_after);
        });
    }
}

TEST(Ssd1320Driver, SleepCutsTheSupplyBeforeTheCommand) {
    back_display_run([](Ssd1320Model*) {
        ssd1320_init();
        // Created after the init, so that index 0 is the 0xAE of the sleep and index 1 the 0xAF of
        // the wake.
        SpiRecorder recorder;
        WireTrace supply({{wire_port(&gpio_back_display_vcc_en), wire_pin(&gpio_back_display_vcc_en)}});
        ssd1320_sleep_mode(true);
        ssd1320_sleep_mode(false);
        ASSERT_EQ(supply.changes.size(), 2u);
        ASSERT_EQ(recorder.transfers.size(), 2u);
        EXPECT_FALSE(supply.changes[0].level);
        // Less or equal, because simulated time need not advance between switching the pin and
        // starting the transfer.
        EXPECT_LE(supply.changes[0].time_ns, recorder.transfers[0].time_ns);
        EXPECT_TRUE(supply.changes[1].level);
        EXPECT_LE(supply.changes[1].time_ns, recorder.transfers[1].time_ns);
    });
}

TEST(Ssd1320Driver, TableWaitsAndSendsAsItSays) {
    back_display_run([](Ssd1320Model*) {
        vorn_hal_gpio_init_simple(&gpio_back_display_dc, GpioModeOutputPushPull);
        SpiRecorder recorder;
        // Each step is a parameter count, the command and its parameters; 0xFE is followed by a
        // wait in milliseconds and 0xFF ends the table. So this sends 0xAF, waits 30 ms and sends
        // 0x81 0x10. The 0xAE after the end mark must not go out.
        const uint8_t table[] = {0x00, 0xAF, 0xFE, 30, 0x01, 0x81, 0x10, 0xFF, 0x00, 0xAE};
        ssd1320_run_table(table, sizeof(table));
        ASSERT_EQ(recorder.transfers.size(), 2u);
        EXPECT_EQ(recorder.transfers[0].bytes, (Bytes{0xAF}));
        EXPECT_EQ(recorder.transfers[1].bytes, (Bytes{0x81, 0x10}));
        EXPECT_GE(recorder.transfers[1].time_ns - recorder.transfers[0].time_ns, 30000000u);
    });
}

struct BadTable {
    const char* name;
    Bytes table;
};

class Ssd1320TableDeathTest : public testing::TestWithParam<BadTable> {};

TEST_P(Ssd1320TableDeathTest, Crashes) {
    const Bytes table = GetParam().table;
    // The table runs in a child process, whose exit code and stderr are matched. The log is
    // therefore made visible on stderr before the table is run.
    EXPECT_EXIT(
        back_display_run([&](Ssd1320Model*) {
            log_to_stderr_visible();
            ssd1320_run_table(table.data(), table.size());
        }),
        testing::ExitedWithCode(2),
        "vorn_check failed"
    );
}

// Each table breaks one rule: a count above 15, no 0xFF at the end, fewer bytes left than the
// count promises, or a wait without its time. In CommandPastTheEnd the count is 3 but only one
// parameter follows 0xD8.
INSTANTIATE_TEST_SUITE_P(
    Malformed,
    Ssd1320TableDeathTest,
    testing::Values(
        BadTable{"LengthSixteen", {0x10, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}},
        BadTable{"LengthAboveFifteenAfterAGoodStep", {0x00, 0xAE, 0x80, 0xFF}},
        BadTable{"NoEnd", {0x00, 0xAE, 0x01, 0x81, 0x27}},
        BadTable{"CommandPastTheEnd", {0x03, 0xD8, 0xD5}},
        BadTable{"WaitWithoutItsByte", {0xFE}},
        BadTable{"Empty", {}}
    ),
    [](const testing::TestParamInfo<BadTable>& info) { return std::string(info.param.name); }
);

} // namespace
