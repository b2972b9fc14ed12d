// Start-up phases, the teardown before a jump, resets, jumps and the
// co-processor's reset, on the simulated board.
#include <gtest/gtest.h>

#include <kernel/kernel.h>

#include <string>

#include <vorn_hal.h>

#include "board_run.h"
#include "sim_clock.h"
#include "sim_dma.h"
#include "sim_gpio.h"
#include "sim_interrupt.h"
#include "sim_mpu.h"
#include "sim_retained.h"
#include "sim_sai.h"
#include "sim_spi.h"
#include "sim_usb.h"
#include "vorn_hal_dma_i.h"
#include "vorn_hal_interrupt_i.h"
#include <vorn/core/kernel.h>

namespace {

constexpr uint64_t kMs = 1000000;

struct ResetTrace {
    uint64_t reset_low_ns = 0;
    uint64_t reset_high_ns = 0;
    std::vector<WireTrace::Change> reset;
    std::vector<WireTrace::Change> strap;
};

// Runs the co-processor reset with the co-processor's own pull-ups on both
// lines (its side of the wires) and records both lines.
ResetTrace trace_reset_917(bool to_dfu) {
    ResetTrace result;
    board_run([&] {
        const uint8_t rst_port = sim_gpio_get_port(&gpio_917_rst);
        const uint8_t rst_pin = sim_gpio_get_pin(&gpio_917_rst);
        const uint8_t swo_port = sim_gpio_get_port(&gpio_917_swo);
        const uint8_t swo_pin = sim_gpio_get_pin(&gpio_917_swo);
        gpio_wire_set_device(rst_port, rst_pin, GpioWireDriveNone, GpioWirePullUp);
        gpio_wire_set_device(swo_port, swo_pin, GpioWireDriveNone, GpioWirePullUp);
        WireTrace trace({{rst_port, rst_pin}, {swo_port, swo_pin}});
        vorn_hal_power_reset_917(to_dfu);
        result.reset = trace.of(rst_port, rst_pin);
        result.strap = trace.of(swo_port, swo_pin);
        EXPECT_EQ(sim_gpio_get_state(&gpio_917_rst).moder, 3u);
        EXPECT_EQ(sim_gpio_get_state(&gpio_917_swo).moder, 3u);
    });
    return result;
}

// Firmware: one low pulse of at least 20 ms on the reset line; the strap
// never moves.
TEST(Reset917, ToFirmwareHoldsResetLow20msWithTheStrapHigh) {
    ResetTrace trace = trace_reset_917(false);
    ASSERT_EQ(trace.reset.size(), 2u);
    EXPECT_FALSE(trace.reset[0].level);
    EXPECT_TRUE(trace.reset[1].level);
    uint64_t low = trace.reset[1].time_ns - trace.reset[0].time_ns;
    EXPECT_GE(low, 20 * kMs);
    EXPECT_LE(low, 21 * kMs);
    EXPECT_TRUE(trace.strap.empty());
}

// Bootloader: the strap falls before the reset and rises 150 ms after the
// reset's release; the reset pulse is the same.
TEST(Reset917, ToBootloaderHoldsTheStrapLowAroundTheReset) {
    ResetTrace trace = trace_reset_917(true);
    ASSERT_EQ(trace.reset.size(), 2u);
    ASSERT_EQ(trace.strap.size(), 2u);
    EXPECT_FALSE(trace.strap[0].level);
    EXPECT_TRUE(trace.strap[1].level);
    EXPECT_LE(trace.strap[0].time_ns, trace.reset[0].time_ns);
    uint64_t low = trace.reset[1].time_ns - trace.reset[0].time_ns;
    EXPECT_GE(low, 20 * kMs);
    EXPECT_LE(low, 21 * kMs);
    uint64_t hold = trace.strap[1].time_ns - trace.reset[1].time_ns;
    EXPECT_GE(hold, 150 * kMs);
    EXPECT_LE(hold, 151 * kMs);
}

// Nothing holds the lines up: the reset line still shows no low glitch
// before its pulse, since the latches go high before the pins drive.
TEST(Reset917, NoGlitchWhenThePinsStartDriving) {
    board_run([] {
        WireTrace trace({{sim_gpio_get_port(&gpio_917_rst), sim_gpio_get_pin(&gpio_917_rst)}});
        vorn_hal_power_reset_917(false);
        ASSERT_EQ(trace.changes.size(), 3u); /* high, low, high */
        EXPECT_TRUE(trace.changes[0].level);
        EXPECT_FALSE(trace.changes[1].level);
        EXPECT_TRUE(trace.changes[2].level);
    });
}

TEST(CortexDeathTest, JumpWithAnUnknownTypeStopsWithInvalidParameter) {
    EXPECT_EXIT(
        board_run_logged([] { vorn_hal_cortex_jump(static_cast<VornHalCortexJumpType>(3)); }),
        testing::ExitedWithCode(2),
        "Invalid parameter"
    );
}

struct JumpCase {
    VornHalCortexJumpType type;
    const char* note;
};

class CortexJumpDeathTest : public testing::TestWithParam<JumpCase> {};

// The device leaves this image: the run ends without a reset.
TEST_P(CortexJumpDeathTest, EndsTheRunWithoutAReset) {
    EXPECT_EXIT(board_run([] { vorn_hal_cortex_jump(GetParam().type); }), testing::ExitedWithCode(1), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Targets,
    CortexJumpDeathTest,
    testing::Values(
        JumpCase{VornHalCortexJumpDFU, "jumped to the system bootloader at 0x0bf90000"},
        JumpCase{VornHalCortexJumpSRAM, "jumped to an image in SRAM at 0x20000000"},
        JumpCase{VornHalCortexJumpFlash, "jumped to the main firmware at 0x08000000"}
    )
);

TEST(CortexDeathTest, SystemResetEndsTheRun) {
    EXPECT_EXIT(vorn_hal_cortex_system_reset(), testing::ExitedWithCode(0), "");
}

TEST(Power, SleepIsAvailable) {
    EXPECT_TRUE(vorn_hal_power_sleep_available());
}

// What the two phases leave behind in the units of this part.
TEST(BoardPhases, BringUpInOrder) {
    kernel_init();
    vorn_init();
    sim_retained_reset();
    vorn_hal_init_early();

    EXPECT_EQ(sim_clock_get_system_hz(), 4000000u);
    EXPECT_FALSE(sim_clock_get_tick_interrupt());
    VornHalMpuRegionConfig region;
    ASSERT_TRUE(sim_mpu_get_region(VornHalMpuRegionNull, &region));
    EXPECT_EQ(region.size, 0x100000u);
    ASSERT_TRUE(sim_mpu_get_region(VornHalMpuRegionBkpSram, &region));
    EXPECT_EQ(region.address, 0x40036400u);
    EXPECT_TRUE(sim_bus_is_in_reset(VornHalBusUSART1));
    EXPECT_FALSE(sim_bus_is_enabled(VornHalBusSYSCFG));
    EXPECT_TRUE(sim_bus_is_enabled(VornHalBusGPDMA1));
    EXPECT_TRUE(sim_bus_is_enabled(VornHalBusLPDMA1));
    EXPECT_TRUE(sim_bus_is_enabled(VornHalBusGPIOA));
    EXPECT_TRUE(sim_bus_is_enabled(VornHalBusGPIOJ));
    for(int32_t line = 0; line < 16; line++) {
        EXPECT_TRUE(sim_interrupt_is_enabled(VORN_HAL_IRQ_EXTI0 + line));
        EXPECT_EQ(sim_interrupt_get_priority(VORN_HAL_IRQ_EXTI0 + line), 10);
    }
    /* The back display's chip select idles high. */
    EXPECT_EQ(sim_gpio_get_state(&gpio_back_display_cs).moder, 1u);
    EXPECT_TRUE(vorn_hal_gpio_read(&gpio_back_display_cs));

    vorn_hal_init();
    EXPECT_EQ(sim_clock_get_system_hz(), 160000000u);
    EXPECT_TRUE(sim_clock_get_tick_interrupt());
    EXPECT_TRUE(sim_interrupt_get_core().fault_handlers_enabled);
    EXPECT_TRUE(sim_usb_get_state().soft_disconnect);
    EXPECT_TRUE(sim_sai_get_state().dma_requests);
    EXPECT_FALSE(sim_sai_get_state().block_enabled);
    EXPECT_EQ(sim_dma_get_interrupt_enables(11) & VORN_HAL_DMA_FLAG_TC, VORN_HAL_DMA_FLAG_TC);

    vorn_hal_deinit_early();
    EXPECT_TRUE(sim_bus_is_enabled(VornHalBusUSART1));
    EXPECT_FALSE(sim_bus_is_in_reset(VornHalBusUSART1));
    EXPECT_FALSE(sim_bus_is_enabled(VornHalBusGPIOA));
    EXPECT_FALSE(sim_bus_is_enabled(VornHalBusGPDMA1));
}

} // namespace
