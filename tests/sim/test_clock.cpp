// Clocks, peripheral bus control, the random-number generator and memory
// protection, on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vorn_hal.h>

#include "board_run.h"
#include "log_capture.h"
#include "sim_clock.h"
#include "sim_mpu.h"
#include "sim_random.h"
#include "vorn_hal_bus_i.h"
#include "vorn_hal_clock_i.h"

namespace {

// ---- Clocks ----

TEST(Clock, EarlyThenFullSetUp) {
    // Declared outside the lambda because the text is compared after board_run returns, while the
    // lambda attaches and detaches it by reference.
    LogCapture log;
    board_run([&] {
        vorn_hal_clock_init_early();
        EXPECT_EQ(sim_clock_get_system_hz(), 4000000u);
        EXPECT_FALSE(sim_clock_get_tick_interrupt());
        // Attached only around the full set-up, so the exact comparison at the end, colour codes
        // and line ending included, covers what vorn_hal_clock_init logs and nothing from the
        // early step.
        log.attach();
        vorn_hal_clock_init();
        log.detach();
        EXPECT_EQ(sim_clock_get_system_hz(), 160000000u);
        EXPECT_TRUE(sim_clock_get_tick_interrupt());
        // The source has to be selected before the frequency is asked for: the death test below
        // makes the same query for SdMmc12 after init without this call, and the run exits with
        // code 2.
        vorn_hal_clock_port_select_pll1p(VornHalClockHwSAI1);
        vorn_hal_clock_port_select_pll1p(VornHalClockHwSdMmc12);
        EXPECT_EQ(vorn_hal_clock_get_freq(VornHalClockHwSAI1), 160000000u);
        EXPECT_EQ(vorn_hal_clock_get_freq(VornHalClockHwSdMmc12), 160000000u);
    });
    EXPECT_EQ(log.text(), "0 \033[0;32m[I][VornHalClock] \033[0mInit OK\r\n");
}

TEST(ClockDeathTest, FrequencyNeedsTheBoardsClockTree) {
    /* PLL1 not set up yet. */
    EXPECT_EXIT(
        board_run([] {
            // The source is selected here, so the missing vorn_hal_clock_init is the only
            // difference from the passing sequence above. EXPECT_EXIT runs the statement in a
            // child process, so the exit doesn't end the test program.
            vorn_hal_clock_port_select_pll1p(VornHalClockHwSAI1);
            vorn_hal_clock_get_freq(VornHalClockHwSAI1);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    /* The peripheral's kernel clock is another one. */
    EXPECT_EXIT(
        board_run([] {
            vorn_hal_clock_init();
            vorn_hal_clock_get_freq(VornHalClockHwSdMmc12);
        }),
        testing::ExitedWithCode(2),
        ""
    );
    EXPECT_EXIT(
        board_run_logged([] {
            // The clocks are set up first so that the unknown value alone causes the exit. This
            // case runs through board_run_logged because its pattern is matched against the
            // child's stderr; the empty patterns above accept any output.
            vorn_hal_clock_init();
            vorn_hal_clock_get_freq(static_cast<VornHalClockHW>(2));
        }),
        testing::ExitedWithCode(2),
        "Unknown hardware"
    );
}

// ---- Buses ----

struct BusCase {
    VornHalBus bus;
    // Pins the enumerator's number, so inserting or reordering bus values shows up as a failure
    // here.
    int value;
    VornHalBusGroup group;
    // Zero for the group values, otherwise a single bit.
    uint32_t mask;
};

class BusTableTest : public testing::TestWithParam<BusCase> {};

TEST_P(BusTableTest, ValueGroupAndBit) {
    const BusCase c = GetParam();
    EXPECT_EQ(static_cast<int>(c.bus), c.value);
    EXPECT_EQ(vorn_hal_bus_get_group(c.bus), c.group);
    EXPECT_EQ(vorn_hal_bus_get_mask(c.bus), c.mask);
}

// The bit can't be worked out from the enumerator's distance to its group value. GPIOJ is 25 - 16
// = 9 and does use bit 9, but USART2 is 63 - 54 = 9 and uses bit 17.
INSTANTIATE_TEST_SUITE_P(
    Values,
    BusTableTest,
    testing::Values(
        BusCase{VornHalBusAHB1_GRP1, 0, VornHalBusGroupAHB1, 0},
        BusCase{VornHalBusGPDMA1, 1, VornHalBusGroupAHB1, 1u << 0},
        BusCase{VornHalBusSRAM1, 14, VornHalBusGroupAHB1, 1u << 31},
        BusCase{VornHalBusAHB2_GRP1, 15, VornHalBusGroupAHB2_1, 0},
        BusCase{VornHalBusGPIOA, 16, VornHalBusGroupAHB2_1, 1u << 0},
        BusCase{VornHalBusGPIOJ, 25, VornHalBusGroupAHB2_1, 1u << 9},
        BusCase{VornHalBusRNG, 31, VornHalBusGroupAHB2_1, 1u << 18},
        BusCase{VornHalBusSDMMC1, 35, VornHalBusGroupAHB2_1, 1u << 27},
        BusCase{VornHalBusPWR, 41, VornHalBusGroupAHB3, 1u << 2},
        BusCase{VornHalBusLPDMA1, 44, VornHalBusGroupAHB3, 1u << 9},
        BusCase{VornHalBusOCTOSPI1, 50, VornHalBusGroupAHB2_2, 1u << 4},
        BusCase{VornHalBusAPB1_GRP1, 54, VornHalBusGroupAPB1_1, 0},
        BusCase{VornHalBusUSART2, 63, VornHalBusGroupAPB1_1, 1u << 17},
        BusCase{VornHalBusI2C1, 67, VornHalBusGroupAPB1_1, 1u << 21},
        BusCase{VornHalBusUSART6, 70, VornHalBusGroupAPB1_1, 1u << 25},
        BusCase{VornHalBusUCPD1, 77, VornHalBusGroupAPB1_2, 1u << 23},
        BusCase{VornHalBusSPI1, 80, VornHalBusGroupAPB2, 1u << 12},
        BusCase{VornHalBusUSART1, 82, VornHalBusGroupAPB2, 1u << 14},
        BusCase{VornHalBusSAI1, 86, VornHalBusGroupAPB2, 1u << 21},
        BusCase{VornHalBusSYSCFG, 89, VornHalBusGroupAPB3, 1u << 1},
        BusCase{VornHalBusRTCAPB, 99, VornHalBusGroupAPB3, 1u << 21}
    )
);

TEST(Bus, EnableDisableAndReset) {
    board_run([] {
        vorn_hal_bus_init_early();
        // One peripheral from each of the four APB groups: APB1_1, APB2, APB3 and APB1_2.
        // Streaming the bus value names the one that failed.
        for(VornHalBus bus : {VornHalBusUSART2, VornHalBusSPI1, VornHalBusSYSCFG, VornHalBusUCPD1}) {
            EXPECT_FALSE(sim_bus_is_enabled(bus)) << bus;
            EXPECT_TRUE(sim_bus_is_in_reset(bus)) << bus;
        }
        /* AHB peripherals are left as they are. */
        EXPECT_FALSE(sim_bus_is_in_reset(VornHalBusSDMMC1));

        // Enabling also releases the reset, and only for the bus asked for: USART3 must stay in
        // reset.
        vorn_hal_bus_enable(VornHalBusUSART2);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusUSART2));
        EXPECT_FALSE(sim_bus_is_in_reset(VornHalBusUSART2));
        EXPECT_TRUE(sim_bus_is_in_reset(VornHalBusUSART3));
        // A reset is a pulse: afterwards the peripheral is out of reset again and its clock is
        // still on.
        vorn_hal_bus_reset(VornHalBusUSART2);
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusUSART2));
        EXPECT_FALSE(sim_bus_is_in_reset(VornHalBusUSART2));
        vorn_hal_bus_disable(VornHalBusUSART2);
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusUSART2));
        EXPECT_TRUE(sim_bus_is_in_reset(VornHalBusUSART2));

        /* Group values stand for nothing. */
        vorn_hal_bus_enable(VornHalBusAPB1_GRP1);
        // The group value's mask is 0, so no bit is set, and USART3, never enabled in this run,
        // stays off.
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusUSART3));

        // The opposite end state to init_early: all four end up clocked and out of reset,
        // including USART2, which was disabled just above.
        vorn_hal_bus_deinit_early();
        for(VornHalBus bus : {VornHalBusUSART2, VornHalBusSPI1, VornHalBusSYSCFG, VornHalBusUCPD1}) {
            EXPECT_TRUE(sim_bus_is_enabled(bus)) << bus;
            EXPECT_FALSE(sim_bus_is_in_reset(bus)) << bus;
        }
    });
}

TEST(BusDeathTest, ValuePastTheTableStops) {
    EXPECT_EXIT(board_run([] { vorn_hal_bus_enable(VornHalBusMAX); }), testing::ExitedWithCode(2), "");
}

// ---- Random numbers ----

std::vector<uint32_t> random_values(uint64_t seed, int count, int error = -1) {
    std::vector<uint32_t> values;
    board_run([&] {
        sim_random_set_seed(seed);
        vorn_hal_random_init(); /* takes the first value for rand() */
        // Injected after init, so the error meets the first value requested below and not the one
        // init draws. The default of -1 means no error.
        if(error >= 0) {
            sim_random_inject_error(static_cast<SimRandomError>(error));
        }
        for(int i = 0; i < count; i++) {
            values.push_back(vorn_hal_random_get());
        }
    });
    return values;
}

TEST(Random, RepeatableForASeed) {
    std::vector<uint32_t> first = random_values(1, 4);
    EXPECT_EQ(first, random_values(1, 4));
    EXPECT_NE(first, random_values(2, 4));
    // Rules out a generator that repeats one value, which the equality check above would accept.
    EXPECT_NE(first[0], first[1]);
}

// A clock error is cleared; a seed error also throws the next 12 values
// away.
TEST(Random, ErrorsAreClearedAndASeedErrorDiscardsTwelve) {
    // Fourteen values, so that index 12 exists. A clock error costs no value and still yields
    // plain[0]; a seed error drops plain[0] to plain[11] and yields plain[12].
    std::vector<uint32_t> plain = random_values(7, 14);
    EXPECT_EQ(random_values(7, 1, SimRandomErrorClock)[0], plain[0]);
    EXPECT_EQ(random_values(7, 1, SimRandomErrorSeed)[0], plain[12]);
    board_run([] {
        sim_random_set_seed(7);
        vorn_hal_random_init();
        sim_random_inject_error(SimRandomErrorSeed);
        vorn_hal_random_get();
        // One value drawn by init, twelve discarded and one returned make 14.
        EXPECT_EQ(sim_random_get_produced(), 1u + 12u + 1u);
    });
}

// ---- Memory protection ----

TEST(Mpu, RegionsOfTheFirstPhase) {
    LogCapture log;
    board_run([&] {
        log.attach();
        vorn_hal_mpu_init_early();
        log.detach();
        EXPECT_TRUE(sim_mpu_is_enabled());
        VornHalMpuRegionConfig region;
        // ASSERT rather than EXPECT, because region has no initial value and the checks below read
        // it. A failure leaves only the lambda, so the log is still compared afterwards.
        ASSERT_TRUE(sim_mpu_get_region(VornHalMpuRegionNull, &region));
        EXPECT_EQ(region.address, 0u);
        // Covers addresses 0 to 0xFFFFF, so a write through a null pointer lands inside the
        // read-only region.
        EXPECT_EQ(region.size, 0x100000u);
        EXPECT_EQ(region.access, VornHalMpuAccessPrivilegedReadOnly);
        EXPECT_TRUE(region.execute_never);
        ASSERT_TRUE(sim_mpu_get_region(VornHalMpuRegionBkpSram, &region));
        EXPECT_EQ(region.address, 0x40036400u);
        EXPECT_EQ(region.size, 2048u);
        EXPECT_EQ(region.access, VornHalMpuAccessReadWrite);
        EXPECT_TRUE(region.execute_never);
        EXPECT_EQ(region.attribute, VORN_HAL_MPU_ATTR_NORMAL_NON_CACHEABLE);
        // The early phase leaves the stack region unset; vorn_hal_mpu_set_stack_protection fills
        // it, as tested below.
        EXPECT_FALSE(sim_mpu_get_region(VornHalMpuRegionStack, &region));
    });
    EXPECT_EQ(log.text(), "0 \033[0;32m[I][MPU] \033[0mInitialization successful\r\n");
}

struct StackCase {
    uintptr_t stack;
    // Expected base of the guard: the stack address rounded up to a multiple of 32.
    uintptr_t guard;
};

class MpuStackTest : public testing::TestWithParam<StackCase> {};

TEST_P(MpuStackTest, GuardsTheFirstAlignedBlock) {
    sim_mpu_power_on();
    vorn_hal_mpu_set_stack_protection(reinterpret_cast<uint32_t*>(GetParam().stack));
    VornHalMpuRegionConfig region;
    ASSERT_TRUE(sim_mpu_get_region(VornHalMpuRegionStack, &region));
    // Rounding up keeps the guard from starting below the given address. For 0x20001004, adding 31
    // gives 0x20001023, and clearing the low five bits gives 0x20001020.
    EXPECT_EQ(region.address, GetParam().guard);
    EXPECT_EQ(region.size, 32u);
    EXPECT_EQ(region.access, VornHalMpuAccessReadOnly);
}

// Both aligned addresses must stay as they are; the other two are just past one boundary and one
// byte short of the next, and share the same guard.
INSTANTIATE_TEST_SUITE_P(
    Stacks,
    MpuStackTest,
    testing::Values(
        StackCase{0x20001000, 0x20001000},
        StackCase{0x20001004, 0x20001020},
        StackCase{0x2000101F, 0x20001020},
        StackCase{0x20001020, 0x20001020}
    )
);

} // namespace
