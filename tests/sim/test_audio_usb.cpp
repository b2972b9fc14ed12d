// The audio interface's idle set-up and its DMA interrupt, and the USB
// power-up, on the simulated board.
#include <gtest/gtest.h>

#include <kernel/kernel_host.h>

#include <string>

#include <vorn_hal.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_clock.h"
#include "sim_dma.h"
#include "sim_gpio.h"
#include "sim_interrupt.h"
#include "sim_sai.h"
#include "sim_usb.h"
#include "vorn_hal_clock_i.h"
#include "vorn_hal_dma_i.h"
#include "vorn_hal_sai_i.h"
#include <vorn/core/kernel.h>

namespace {

// Builds the exact text of one info entry, colour codes included. The tick count that precedes it
// in the log is left to the caller, because it depends on when the entry was written.
std::string info_line(const char* tag, const std::string& message) {
    return std::string("\033[0;32m[I][") + tag + "] \033[0m" + message + "\r\n";
}

struct DividerCase {
    uint32_t kernel_hz;
    uint32_t mckdiv;
};

class SaiDividerTest : public testing::TestWithParam<DividerCase> {};

// Rounded down unless the first decimal is 9.
TEST_P(SaiDividerTest, MasterClockDivider) {
    // The quotient q is the clock divided by 1128960 with the remainder dropped, which is ten
    // times the divider wanted for 256 × 44100 Hz. 160000000 gives q = 141, so 14.1 becomes 14; q
    // = 149 is 14.9 and becomes 15.
    EXPECT_EQ(vorn_hal_sai_get_mckdiv(GetParam().kernel_hz), GetParam().mckdiv);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks,
    SaiDividerTest,
    testing::Values(
        DividerCase{160000000, 14},          /* q = 141 */
        DividerCase{149u * 1128960u, 15},    /* q = 149: 14.9 rounds up */
        DividerCase{148u * 1128960u, 14},    /* q = 148: 14.8 does not */
        DividerCase{149u * 1128960u - 1, 14} /* q = 148, just */
    )
);

// Start-up sets up the clocks before the audio interface, as the second
// phase does.
void sai_ready() {
    vorn_hal_clock_init();
    vorn_hal_interrupt_init();
}

TEST(Sai, InitReachesTheIdleConfiguration) {
    LogCapture log;
    board_run([&] {
        sai_ready();
        // The capture covers just the init call, so anything logged by the set-up before it stays
        // out of the exact text comparison at the end.
        log.attach();
        EXPECT_TRUE(vorn_hal_sai_init());
        log.detach();

        SimSaiState sai = sim_sai_get_state();
        // Idle means configured and ready to request DMA, but with the block itself still off.
        EXPECT_FALSE(sai.block_enabled);
        EXPECT_TRUE(sai.configured);
        EXPECT_EQ(sai.mckdiv, 14u);
        EXPECT_TRUE(sai.dma_requests);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusSAI1));
        EXPECT_TRUE(vorn_hal_clock_port_is_pll1p(VornHalClockHwSAI1));

        /* Amplifier off, driven. */
        SimGpioPinState amplifier = sim_gpio_get_state(&gpio_audio_en);
        EXPECT_EQ(amplifier.moder, 1u);
        EXPECT_FALSE(amplifier.open_drain);
        EXPECT_FALSE(vorn_hal_gpio_read(&gpio_audio_en));
        for(const GpioPin* pin : {&gpio_i2s_sck, &gpio_i2s_fs, &gpio_i2s_sd}) {
            EXPECT_EQ(sim_gpio_get_state(pin).moder, 2u);
            EXPECT_EQ(sim_gpio_get_state(pin).alt_fn, 13u);
        }

        /* The highest channel is held with its interrupts and handler. */
        uint32_t enables = VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_HT | VORN_HAL_DMA_FLAG_DTE | VORN_HAL_DMA_FLAG_ULE |
                           VORN_HAL_DMA_FLAG_USE | VORN_HAL_DMA_FLAG_TO;
        // Compared for equality, so an extra enable bit fails the test just as a lost one does.
        EXPECT_EQ(sim_dma_get_interrupt_enables(11), enables);
        EXPECT_TRUE(sim_interrupt_is_enabled(83));
        uint32_t next = 0;
        EXPECT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&next));
        // Channels are handed out from 11 downwards. Getting 10 here proves that the init call
        // kept channel 11 and took no second one.
        EXPECT_EQ(next, 10u);

        /* Transfer events without a callback are cleared and go nowhere. */
        sim_dma_set_flags(11, VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_HT);
        // The tick gives the interrupt time to run. Flags that read 0 afterwards were cleared by
        // the handler, even with no callback to pass them to.
        vorn_delay_tick(1);
        EXPECT_EQ(sim_dma_get_flags(11), 0u);
    });
    // The leading "0 " is the tick count, still 0 because no time has passed. 160 MHz / 14 / 256
    // gives 44642 Hz, which is 542 Hz above 44100, or 1.23%.
    EXPECT_EQ(
        log.text(),
        "0 " + info_line("VornHalSAI", "mckdiv: 14, real_freq: 44642") + "0 " +
            info_line("VornHalSAI", "error: 1.23%") + "0 " + info_line("VornHalSAI", "vorn_hal_sai_init done")
    );
}

TEST(Sai, BlockThatWillNotDisableTakesNoChannel) {
    LogCapture log;
    board_run([&] {
        sai_ready();
        // Set before the init call, whose first concern is to get the block disabled; with the
        // block stuck, nothing may be configured after that.
        sim_sai_set_stuck(true);
        log.attach();
        EXPECT_FALSE(vorn_hal_sai_init());
        log.detach();
        EXPECT_FALSE(sim_sai_get_state().configured);
        EXPECT_FALSE(sim_sai_get_state().dma_requests);
        EXPECT_FALSE(vorn_hal_gpio_read(&gpio_audio_en));
        uint32_t next = 0;
        EXPECT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&next));
        // The highest channel is still free, so a failed init leaves no channel held that a later
        // caller would miss.
        EXPECT_EQ(next, 11u);
    });
    EXPECT_EQ(log.text(), "0 \033[0;31m[E][VornHalSAI] \033[0mvorn_hal_sai_disable failed\r\n");
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores. The message is a pattern searched for in the child's error output, so part of the
// text is enough.
struct DmaErrorCase {
    const char* name;
    uint32_t flags;
    const char* message;
};

class SaiDmaErrorDeathTest : public testing::TestWithParam<DmaErrorCase> {};

TEST_P(SaiDmaErrorDeathTest, StopsTheSystem) {
    // The statement runs in a child process, which must end with code 2. GetParam() is static, so
    // the lambda can use it without a capture.
    EXPECT_EXIT(
        board_run_logged([] {
            sai_ready();
            vorn_hal_sai_init();
            // Channel 11 is the one the init call has just taken, being the highest free one. The
            // error is raised after init, when the handler and its enables are in place.
            sim_dma_set_flags(11, GetParam().flags);
            vorn_delay_tick(1);
        }),
        testing::ExitedWithCode(2),
        GetParam().message
    );
}

// The last case sets two flags at once: the user setting error is reported although the data
// transfer flag is also set, so the order of the handler's checks matters.
INSTANTIATE_TEST_SUITE_P(
    Flags,
    SaiDmaErrorDeathTest,
    testing::Values(
        DmaErrorCase{"TriggerOverrun", VORN_HAL_DMA_FLAG_TO, "SAI DMA trigger overrun"},
        DmaErrorCase{"UserSetting", VORN_HAL_DMA_FLAG_USE, "SAI DMA user setting error Hi"},
        DmaErrorCase{"UpdateLink", VORN_HAL_DMA_FLAG_ULE, "SAI DMA user setting error Lo"},
        DmaErrorCase{"DataTransfer", VORN_HAL_DMA_FLAG_DTE, "SAI DMA data transfer error"},
        DmaErrorCase{"FirstInOrderWins", VORN_HAL_DMA_FLAG_DTE | VORN_HAL_DMA_FLAG_USE, "user setting error Hi"}
    ),
    [](const testing::TestParamInfo<DmaErrorCase>& info) { return std::string(info.param.name); }
);

// ---- USB ----

TEST(Usb, PowerUpEndsDetachedFromTheBus) {
    LogCapture log;
    board_run([&] {
        log.attach();
        vorn_hal_usb_init();
        log.detach();
        SimUsbState usb = sim_usb_get_state();
        EXPECT_TRUE(usb.phy_enabled && usb.supply_valid && usb.epod_booster && usb.usb_booster);
        EXPECT_TRUE(usb.global_interrupt_disabled && usb.core_reset);
        EXPECT_TRUE(usb.vbus_sense_off && usb.b_session_override);
        // The power-up finishes with the soft disconnect set, so the host sees no device yet. The
        // fault tests below use this same flag to tell that the sequence stopped early.
        EXPECT_TRUE(usb.soft_disconnect);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusOTG_HS));
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusOTGHSPHY));
        for(const GpioPin* pin : {&gpio_usb_dm, &gpio_usb_dp}) {
            EXPECT_EQ(sim_gpio_get_state(pin).alt_fn, 10u);
            EXPECT_EQ(sim_gpio_get_state(pin).speed, GpioSpeedHigh);
        }
    });
    EXPECT_EQ(log.text(), "0 " + info_line("VornHalUsb", "Init OK"));
}

// The waits field turns into the expected duration at 10 ms apiece, so a case with 1 must take at
// least 10 ms and less than 11 ms.
struct UsbFaultCase {
    const char* name;
    SimUsbFault fault;
    const char* message;
    uint32_t waits; // bounded waits that ran out
};

class UsbFaultTest : public testing::TestWithParam<UsbFaultCase> {};

// A step that never completes ends the power-up after its 10 ms wait, with
// its message and without "Init OK"; start-up goes on.
TEST_P(UsbFaultTest, FailedStepEndsThePowerUp) {
    LogCapture log;
    uint64_t elapsed = 0;
    board_run([&] {
        // The fault has to be in place before the init call, since the steps run straight through
        // inside it.
        sim_usb_set_fault(GetParam().fault);
        log.attach();
        uint64_t start = kernel_host_time_ns();
        vorn_hal_usb_init();
        elapsed = kernel_host_time_ns() - start;
        log.detach();
        // Still clear, so the sequence returned at the failed step and did not carry on to the
        // final detach.
        EXPECT_FALSE(sim_usb_get_state().soft_disconnect);
    });
    /* Logged once its 10 ms wait is over. */
    EXPECT_EQ(log.text(), std::string("10 \033[0;31m[E][VornHalUsb] \033[0m") + GetParam().message + "\r\n");
    // The upper bound leaves 1 ms of slack. A second wait after the failure would bring the total
    // to 20 ms and fail here.
    EXPECT_GE(elapsed, GetParam().waits * 10000000ull);
    EXPECT_LT(elapsed, GetParam().waits * 10000000ull + 1000000u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    UsbFaultTest,
    testing::Values(
        UsbFaultCase{"EpodBooster", SimUsbFaultEpodBooster, "Failed to enable EPOD booster", 1},
        UsbFaultCase{"UsbBooster", SimUsbFaultUsbBooster, "Failed to enable USBEPOD booster", 1},
        UsbFaultCase{"AhbBusy", SimUsbFaultAhbBusy, "AHB is not idle before core reset", 1},
        UsbFaultCase{"CoreReset", SimUsbFaultCoreReset, "Failed to reset USB core", 1}
    ),
    [](const testing::TestParamInfo<UsbFaultCase>& info) { return std::string(info.param.name); }
);

} // namespace
