// The simulated front panel peripherals: frame DMA timing and delivery to
// the LED panel, the frame-sync chain of the scan DMA and TIM5 on the scan's
// line rate, lazily kept flags, no events while nobody listens, the
// panel's supply, and misuse.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <vorn_hal_bus.h>
#include <vorn_hal_clock.h>
#include <vorn_hal_display_power.h>
#include <vorn_hal_dma.h>
#include <vorn_hal_front_panel.h>
#include <vorn_hal_interrupt.h>

#include "board_run.h"
#include "panel_stream.h"
#include "sim_dma.h"
#include "sim_front_panel.h"
#include <vorn/core/kernel.h>

using namespace panel_stream;

namespace {

// The set-ups of the panel's procedures.
const VornHalOctospiConfig kOctospi = {VornHalOctospiMemoryStandard, 0x1F, 7, 0xFFFFFFFFu, 2, true};
const VornHalFrontPanelDmaConfig kFrameDma = {40, true, true, 64, VornHalDmaPriorityHigh, 0, VornHalDmaTriggerNone};
const VornHalFrontPanelDmaConfig kScanDma = {
    9, false, true, 1, VornHalDmaPriorityHigh, 46, VornHalDmaTriggerSingleBurstRising};
// Prescaler 15 and period 179 set the line time below; 170 is channel 1's compare count, which the
// frame-sync test relies on.
const VornHalScanTimerConfig kTim5 = {15, 179, 170, 176};
const VornHalGsClockConfig kTim8 = {9, 1, 1, 137, 8};
const VornHalScanSpiConfig kSpi2 = {8, 8, 0, false, true};

// 160 MHz / (7 + 1) serial clock, four clocks a byte: 200 ns a byte.
constexpr uint64_t kByteNs = 200;
// 160 MHz / (15 + 1) / (179 + 1): 18 us a scan line, 24 lines a scan.
constexpr uint64_t kLineNs = 18000;
// One TIM5 count: 16 cycles of 160 MHz, so 180 counts make up kLineNs.
constexpr uint64_t kCountNs = 100;

uint64_t now_ns() {
    return kernel_host_time_ns();
}

// Every bus the tests configure is switched on here, since configuring a unit with its clock off
// stops the run, as the OctospiClockOff case shows.
void clocks_up() {
    vorn_hal_clock_init();
    vorn_hal_interrupt_init();
    vorn_hal_dma_init_early();
    for(VornHalBus bus : {VornHalBusOCTOSPI1, VornHalBusOCTOSPIM, VornHalBusTIM5, VornHalBusTIM8, VornHalBusSPI2}) {
        vorn_hal_bus_enable(bus);
    }
    vorn_hal_display_power_pin_init();
}

uint32_t reserve_channel() {
    uint32_t channel = 0;
    EXPECT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&channel));
    return channel;
}

// What the interrupt handlers saw, in order.
struct Seen {
    const char* what;
    uint64_t time_ns;
};

// The interrupt handlers get this by address, so it has to outlive every transfer or scan that can
// still raise one.
struct Handlers {
    std::vector<Seen> seen;
    uint32_t frame_channel = 0;
    uint32_t scan_channel = 0;
};

// Records one completion for each arming: it drops the flag and turns its own interrupt off, and
// send turns it on again for the next block.
void on_frame_dma(void* context) {
    Handlers* h = static_cast<Handlers*>(context);
    if(vorn_hal_dma_gpdma_get_flags(h->frame_channel) & VORN_HAL_DMA_FLAG_TC) {
        vorn_hal_dma_gpdma_clear_flags(h->frame_channel, VORN_HAL_DMA_FLAG_TC);
        vorn_hal_dma_gpdma_set_interrupts(h->frame_channel, VORN_HAL_DMA_FLAG_TC, false);
        h->seen.push_back({"frame", now_ns()});
    }
}

// The frame-sync chain: scan complete hands over to TIM5's channel 1.
void on_scan_dma(void* context) {
    Handlers* h = static_cast<Handlers*>(context);
    vorn_hal_dma_gpdma_clear_flags(h->scan_channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_dma_gpdma_set_interrupts(h->scan_channel, VORN_HAL_DMA_FLAG_TC, false);
    // Channel 1 matches on every line, so its flag is normally set already from earlier lines.
    // Without this clear the interrupt would come at once instead of at the next compare.
    vorn_hal_front_panel_tim5_clear_flags(VORN_HAL_TIM_FLAG_CC1);
    vorn_hal_front_panel_tim5_set_interrupts(VORN_HAL_TIM_FLAG_CC1, true);
    h->seen.push_back({"scan", now_ns()});
}

// Last link of the chain. It disarms itself, so nothing more is recorded until sync_enable starts
// another round.
void on_tim5(void* context) {
    Handlers* h = static_cast<Handlers*>(context);
    vorn_hal_front_panel_tim5_clear_flags(VORN_HAL_TIM_FLAG_CC1);
    vorn_hal_front_panel_tim5_set_interrupts(VORN_HAL_TIM_FLAG_CC1, false);
    h->seen.push_back({"tim5", now_ns()});
}

void frame_dma_up(Handlers& h) {
    vorn_hal_front_panel_octospi_configure(&kOctospi);
    h.frame_channel = reserve_channel();
    vorn_hal_front_panel_frame_dma_configure(h.frame_channel, &kFrameDma);
    vorn_hal_interrupt_set_isr_ex(
        vorn_hal_dma_get_gpdma_interrupt_id(h.frame_channel), VornHalInterruptPriorityHighest, on_frame_dma, &h
    );
}

// Sends `bytes` by the frame DMA and waits for its end.
void send(Handlers& h, const Bytes& bytes) {
    // The handler appends to seen, so growth past this size is the sign that this block, and not
    // an earlier one, has ended.
    size_t before = h.seen.size();
    vorn_hal_dma_gpdma_clear_flags(h.frame_channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_dma_gpdma_set_interrupts(h.frame_channel, VORN_HAL_DMA_FLAG_TC, true);
    // The DMA reads the caller's bytes while it runs. Waiting below until the end is what allows a
    // temporary such as command(kEnOp) to be passed.
    vorn_hal_front_panel_frame_dma_set_block(h.frame_channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    vorn_hal_front_panel_dma_enable(h.frame_channel);
    while(h.seen.size() == before) {
        // Sleeping lets virtual time move on. The 1 ms step doesn't blur the measurements, because
        // the handler stamps the time itself.
        vorn_delay_ms(1);
    }
}

// The scan engine's set-up, scan DMA running, TIM5 not yet counting.
void scan_up(Handlers& h, const uint8_t* table, VornHalGpdmaNode* node) {
    // TIM5's updates pace the scan DMA, so nothing moves until the caller starts the count; that
    // lets a test take its start time just before. The table and node stay in use after the
    // return, which is why callers make them static.
    vorn_hal_front_panel_tim5_configure(&kTim5);
    vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdTIM5, VornHalInterruptPriorityKamiSama, on_tim5, &h);
    vorn_hal_front_panel_tim8_configure(&kTim8);
    vorn_hal_front_panel_spi2_configure(&kSpi2);
    vorn_hal_front_panel_spi2_start(0x20);
    h.scan_channel = reserve_channel();
    vorn_hal_front_panel_scan_dma_configure(h.scan_channel, &kScanDma, node, table, LED_PANEL_SCAN_LINES);
    vorn_hal_interrupt_set_isr_ex(
        vorn_hal_dma_get_gpdma_interrupt_id(h.scan_channel), VornHalInterruptPriorityKamiSama, on_scan_dma, &h
    );
    vorn_hal_front_panel_dma_enable(h.scan_channel);
}

void sync_enable(Handlers& h) {
    // The scan DMA goes round the table without end and leaves this flag set from passes already
    // over. Clearing it before enabling the interrupt makes the next pass end the first one
    // reported.
    vorn_hal_dma_gpdma_clear_flags(h.scan_channel, VORN_HAL_DMA_FLAG_TC);
    vorn_hal_dma_gpdma_set_interrupts(h.scan_channel, VORN_HAL_DMA_FLAG_TC, true);
}

bool panel_lit() {
    bool lit = false;
    sim_front_panel_inspect([&](const LedPanelModel* model) { lit = led_panel_model_is_lit(model); });
    return lit;
}

TEST(FrontPanelPort, FrameDmaTakesItsByteTimeAndFeedsThePanel) {
    board_run([] {
        clocks_up();
        Handlers h;
        frame_dma_up(h);
        Frame frame = blank_frame();
        // By the stream position formula, x = 40 in the middle third means t mod 3 = 1 and c = 40
        // - 24 = 16, and row 3 = k - 8 means k = 11.
        at(frame, 3, 40, 1) = 0x1234;
        Bytes stream = frame_stream(frame);
        // A 16-bit word takes 4 bytes and a latch group nine words, 36 bytes, so the frame is 384
        // groups.
        ASSERT_EQ(stream.size(), 13824u);
        uint64_t t0 = now_ns();
        send(h, stream);
        ASSERT_EQ(h.seen.size(), 1u);
        // 13824 bytes at 200 ns come to 2764.8 us, between two of send's 1 ms polls; the exact
        // match rests on the handler's time stamp.
        EXPECT_EQ(h.seen[0].time_ns - t0, 13824 * kByteNs);
        // Register writes are 40 bytes.
        uint64_t t1 = now_ns();
        send(h, command(kEnOp));
        EXPECT_EQ(h.seen[1].time_ns - t1, 40 * kByteNs);
        SimFrontPanelState state = sim_front_panel_get_state();
        EXPECT_EQ(state.frame_transfers, 2u);
        // Both transfers ran with their interrupt armed, and each accounts for one event.
        EXPECT_EQ(state.events, 2u);
        sim_front_panel_inspect([](const LedPanelModel* model) {
            LedPanelCounts counts = led_panel_model_counts(model);
            EXPECT_EQ(counts.frames, 1u);
            EXPECT_EQ(counts.register_writes, 1u);
            EXPECT_EQ(counts.errors, 0u);
            // Row 3 is channel 11, column 40 line 16 of the middle third:
            // chip 3 + green.
            EXPECT_EQ(led_panel_model_memory(model, 4, 16, 11), 0x1234);
        });
    });
}

// A register write waited for by polling, as start-up does it.
TEST(FrontPanelPort, PollingThreadSeesTheFlagCome) {
    board_run([] {
        clocks_up();
        vorn_hal_front_panel_octospi_configure(&kOctospi);
        uint32_t channel = reserve_channel();
        vorn_hal_front_panel_frame_dma_configure(channel, &kFrameDma);
        // Kept in a named variable because the DMA reads it all through the polling loop; nothing
        // here waits on the caller's behalf as send does.
        Bytes bytes = command(kEnOp);
        vorn_hal_front_panel_frame_dma_set_block(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
        uint64_t t0 = now_ns();
        vorn_hal_front_panel_dma_enable(channel);
        while(!(vorn_hal_dma_gpdma_get_flags(channel) & VORN_HAL_DMA_FLAG_TC)) {
        }
        EXPECT_GE(now_ns() - t0, 40 * kByteNs);
        // The 40 bytes take 8000 ns, and the flag may be noticed at most one flag read later.
        EXPECT_LT(now_ns() - t0, 40 * kByteNs + SIM_DMA_FLAG_READ_NS + 1);
        EXPECT_FALSE(sim_front_panel_get_state().frame_busy);
    });
}

TEST(FrontPanelPort, VsyncByteGoesOutAtOnce) {
    board_run([] {
        clocks_up();
        vorn_hal_front_panel_octospi_configure(&kOctospi);
        // Written straight to the port with no DMA and no delay, so the model must have counted it
        // by the very next statement.
        vorn_hal_front_panel_octospi_write_byte(kVsyncByte);
        sim_front_panel_inspect([](const LedPanelModel* model) {
            EXPECT_EQ(led_panel_model_counts(model).vsyncs, 1u);
            EXPECT_EQ(led_panel_model_counts(model).errors, 0u);
        });
    });
}

TEST(FrontPanelPort, FrameSyncChainFiresInOrderOnTheLineRate) {
    board_run([] {
        clocks_up();
        Handlers h;
        static uint8_t table[LED_PANEL_SCAN_LINES];
        static VornHalGpdmaNode node;
        // 0x20 selects no scan line; this test is about timing alone, and the DMA passes over the
        // table whatever it holds.
        memset(table, 0x20, sizeof table);
        scan_up(h, table, &node);
        sync_enable(h);
        // Taken right before counting starts, so the first line begins at t0 and the expected
        // times are exact multiples of the line time.
        uint64_t t0 = now_ns();
        vorn_hal_front_panel_tim5_set_counting(true);
        vorn_delay_ms(2);
        // The 2 ms cover more than four passes of 432 us, yet two records are right: each handler
        // switched itself off after its first.
        ASSERT_EQ(h.seen.size(), 2u);
        // The 24th update ends the table's pass; channel 1 compares at count
        // 170 of the next line.
        EXPECT_STREQ(h.seen[0].what, "scan");
        EXPECT_EQ(h.seen[0].time_ns - t0, 24 * kLineNs);
        EXPECT_STREQ(h.seen[1].what, "tim5");
        // 432 us for the pass and 17 us to the compare: 449 us after t0.
        EXPECT_EQ(h.seen[1].time_ns - t0, 24 * kLineNs + 170 * kCountNs);
        // Again from the middle of a pass: the next pass end, then its
        // compare.
        vorn_delay_us(5 * 18);
        uint64_t t1 = now_ns();
        // Integer division counts the passes already over. If t1 is 2090 us after t0, that is 4,
        // and the fifth pass end, at 2160 us, is expected.
        uint64_t pass_end = t0 + ((t1 - t0) / (24 * kLineNs) + 1) * 24 * kLineNs;
        // Passes have ended since the first round, so this also checks that a stale completion
        // flag doesn't fire at once.
        sync_enable(h);
        vorn_delay_ms(2);
        ASSERT_EQ(h.seen.size(), 4u);
        EXPECT_STREQ(h.seen[2].what, "scan");
        EXPECT_EQ(h.seen[2].time_ns, pass_end);
        EXPECT_STREQ(h.seen[3].what, "tim5");
        EXPECT_EQ(h.seen[3].time_ns, pass_end + 170 * kCountNs);
    });
}

TEST(FrontPanelPort, NothingIsScheduledWhileNobodyListens) {
    board_run([] {
        clocks_up();
        Handlers h;
        static uint8_t table[LED_PANEL_SCAN_LINES];
        static VornHalGpdmaNode node;
        memcpy(table, kScanOn, sizeof table);
        scan_up(h, table, &node);
        vorn_hal_front_panel_tim5_set_counting(true);
        // Read after the count has started, so set-up and start are left out and the comparison
        // covers the running scan alone.
        uint32_t before = sim_front_panel_get_state().events;
        vorn_delay_ms(100); // more than 5000 scan lines
        EXPECT_EQ(sim_front_panel_get_state().events, before);
        EXPECT_TRUE(h.seen.empty());
        // The flags still follow the scan when read.
        EXPECT_TRUE(vorn_hal_dma_gpdma_get_flags(h.scan_channel) & VORN_HAL_DMA_FLAG_TC);
        EXPECT_TRUE(vorn_hal_front_panel_tim5_get_flags() & VORN_HAL_TIM_FLAG_CC1);
        vorn_hal_front_panel_tim5_clear_flags(VORN_HAL_TIM_FLAG_CC1);
        EXPECT_FALSE(vorn_hal_front_panel_tim5_get_flags() & VORN_HAL_TIM_FLAG_CC1);
        // 18 us is one whole line, so it holds one compare wherever in the line the clear above
        // fell.
        vorn_delay_us(18);
        EXPECT_TRUE(vorn_hal_front_panel_tim5_get_flags() & VORN_HAL_TIM_FLAG_CC1);
    });
}

// Changes one condition at a time: the line timer, then a selected line, then the grey-scale
// clock. The panel counts as lit just while all three are there.
TEST(FrontPanelPort, PanelLightsWhileTheScanRunsTheTable) {
    board_run([] {
        clocks_up();
        Handlers h;
        frame_dma_up(h);
        send(h, command(kEnOp));
        static uint8_t table[LED_PANEL_SCAN_LINES];
        static VornHalGpdmaNode node;
        memset(table, 0x20, sizeof table);
        scan_up(h, table, &node);
        EXPECT_FALSE(panel_lit()) << "TIM5 not counting";
        vorn_hal_front_panel_tim5_set_counting(true);
        EXPECT_FALSE(panel_lit()) << "no line selected";
        // Overwrites the table under the running scan; the DMA reads this memory itself, so
        // nothing has to be configured again.
        memcpy(table, kScanOn, sizeof table);
        EXPECT_TRUE(panel_lit());
        vorn_hal_front_panel_tim8_deinit();
        EXPECT_FALSE(panel_lit()) << "no grey-scale clock";
    });
}

TEST(FrontPanelPort, SupplyOffLosesThePanelsState) {
    board_run([] {
        clocks_up();
        Handlers h;
        frame_dma_up(h);
        send(h, command(kEnOp));
        vorn_hal_display_power_disable();
        // The DMA doesn't depend on the panel's supply, so the transfer still completes and send
        // returns.
        send(h, command(kEnOp)); // unpowered: not heard
        vorn_hal_display_power_enable();
        sim_front_panel_inspect([](const LedPanelModel* model) {
            EXPECT_FALSE(led_panel_model_chip(model, 0).operating);
            // Zero, not one: the write heard before the supply went off is forgotten along with
            // the rest of the state.
            EXPECT_EQ(led_panel_model_counts(model).register_writes, 0u);
        });
    });
}

// The name becomes part of the test's name, so it may hold just letters, digits and underscores.
// The message is matched as a regular expression anywhere in standard error.
struct MisuseCase {
    const char* name;
    std::function<void()> misuse;
    const char* message;
};

// A 40-byte frame DMA block just started; its channel.
uint32_t block_in_flight() {
    clocks_up();
    // Static, along with the bytes below, because the transfer and its handler still use them
    // after this function returns.
    static Handlers h;
    frame_dma_up(h);
    static uint8_t bytes[40];
    vorn_hal_front_panel_frame_dma_set_block(h.frame_channel, bytes, sizeof bytes);
    vorn_hal_front_panel_dma_enable(h.frame_channel);
    return h.frame_channel;
}

class FrontPanelMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(FrontPanelMisuseDeathTest, StopsWithAMessage) {
    const MisuseCase c = GetParam();
    // The statement runs in a child process, so a stop ends that child alone and each case begins
    // with a fresh board. The logged form of board_run is needed because the match looks at
    // standard error.
    EXPECT_EXIT(board_run_logged([c] { c.misuse(); }), testing::ExitedWithCode(2), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Steps,
    FrontPanelMisuseDeathTest,
    testing::Values(
        MisuseCase{
            "OctospiClockOff",
            [] {
                // Leaves out clocks_up, so the bus of OCTOSPI1 is never enabled.
                vorn_hal_clock_init();
                vorn_hal_front_panel_octospi_configure(&kOctospi);
            },
            "front panel: OCTOSPI1's clock is off"},
        MisuseCase{
            "FrameDmaOnAnotherRequest",
            [] {
                clocks_up();
                // Starts from the working set-up and changes a single field, so the stop can be
                // put down to that field.
                VornHalFrontPanelDmaConfig config = kFrameDma;
                config.request = 9;
                vorn_hal_front_panel_frame_dma_configure(reserve_channel(), &config);
            },
            "front panel: the frame DMA is not paced by OCTOSPI1's request alone"},
        MisuseCase{
            "FrameDmaOnAFreeChannel",
            [] {
                clocks_up();
                // Channel 3 is given without reserve_channel, so no one has allocated it.
                vorn_hal_front_panel_frame_dma_configure(3, &kFrameDma);
            },
            "GPDMA channel is not allocated"},
        MisuseCase{
            "SecondTransferInFlight",
            [] { vorn_hal_front_panel_dma_enable(block_in_flight()); },
            "front panel: frame DMA enabled while in flight"},
        MisuseCase{
            "ByteWhileTheDmaFeedsThePort",
            [] {
                // The 40 bytes need 8 us, and nothing waits in between, so the block is still
                // running when the byte is written.
                block_in_flight();
                vorn_hal_front_panel_octospi_write_byte(kVsyncByte);
            },
            "front panel: OCTOSPI1 written while a DMA transfer feeds it"},
        MisuseCase{
            "ScanDmaNotOnTim5",
            [] {
                clocks_up();
                VornHalFrontPanelDmaConfig config = kScanDma;
                config.trigger = 45;
                static uint8_t table[LED_PANEL_SCAN_LINES];
                static VornHalGpdmaNode node;
                // The entries are one byte each, so sizeof gives the number of scan lines.
                vorn_hal_front_panel_scan_dma_configure(reserve_channel(), &config, &node, table, sizeof table);
            },
            "front panel: the scan DMA is not one byte to SPI2 per TIM5 update"}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.name; }
);

} // namespace
