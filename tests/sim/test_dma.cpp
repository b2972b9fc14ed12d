// The GPDMA1 channel registry on the simulated board.
#include <gtest/gtest.h>

#include <vector>

#include <vorn_hal_dma.h>
#include <vorn_hal_interrupt.h>

#include "board_run.h"
#include "sim_clock.h"
#include "sim_dma.h"
#include "sim_interrupt.h"
#include "vorn_hal_dma_i.h"
#include "vorn_hal_interrupt_i.h"
#include <vorn/core/kernel.h>

namespace {

// Checks the GPDMA channel registry by running each test body as firmware inside a simulated
// board. A typical body reserves a channel, installs this handler on the channel's interrupt,
// raises flags through the simulator and waits one tick so that a due interrupt has run before the
// counter is read. The handler's context is the address of an int in the body, so each channel can
// count its own hits. The misuse cases run the board in a child process and look for the stop
// message and exit code 2.
void count_hit(void* context) {
    (*static_cast<int*>(context))++;
}

TEST(Dma, ChannelsGoOutFromElevenDownAndTheThirteenthFails) {
    board_run([] {
        std::vector<uint32_t> got;
        uint32_t channel = 99;
        // Only a refusal ends this loop, so the vector below proves both the order and the pool
        // size of twelve.
        while(vorn_hal_dma_allocate_gpdma_channel(&channel)) {
            got.push_back(channel);
            // Interrupt ids run in channel order, so channel 11 has the id of channel 0 plus 11.
            EXPECT_EQ(vorn_hal_dma_get_gpdma_interrupt_id(channel), VornHalInterruptIdGPDMA1Channel0 + channel);
            // Reserving resets the channel once; freeing adds a second reset, which the next test
            // counts.
            EXPECT_EQ(sim_dma_get_reset_count(channel), 1u);
        }
        EXPECT_EQ(got, (std::vector<uint32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        /* A freed channel is the next one out. */
        vorn_hal_dma_free_gpdma_channel(4);
        // The pool was empty before channel 4 came back, so this call can only return 4 and the
        // next one must fail.
        EXPECT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&channel));
        EXPECT_EQ(channel, 4u);
        EXPECT_FALSE(vorn_hal_dma_allocate_gpdma_channel(&channel));
        // The simulator counts resets for 12 to 15 too, and zero shows that the allocator never
        // touched them.
        for(uint32_t high = 12; high < 16; high++) {
            EXPECT_EQ(sim_dma_get_reset_count(high), 0u);
        }
    });
}

// Freeing resets the channel and removes its own handler only.
TEST(Dma, FreeingRemovesOnlyItsOwnHandler) {
    board_run([] {
        uint32_t first = 0;
        uint32_t second = 0;
        ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&first));
        ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&second));
        int first_hits = 0;
        int second_hits = 0;
        vorn_hal_interrupt_set_isr(vorn_hal_dma_get_gpdma_interrupt_id(first), count_hit, &first_hits);
        vorn_hal_interrupt_set_isr(vorn_hal_dma_get_gpdma_interrupt_id(second), count_hit, &second_hits);
        vorn_hal_dma_port_enable_gpdma_interrupts(first, VORN_HAL_DMA_FLAG_TC);
        vorn_hal_dma_port_enable_gpdma_interrupts(second, VORN_HAL_DMA_FLAG_TC);

        vorn_hal_dma_free_gpdma_channel(first);
        EXPECT_EQ(sim_dma_get_reset_count(first), 2u);
        EXPECT_EQ(sim_dma_get_interrupt_enables(first), 0u);
        // The id is built by hand because vorn_hal_dma_get_gpdma_interrupt_id stops the system for
        // a channel that is no longer reserved.
        EXPECT_FALSE(sim_interrupt_is_enabled(
            vorn_hal_interrupt_get_irqn(static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + first))
        ));
        // The freed channel's interrupt is requested directly, bypassing its DMA flags and
        // enables, while the second channel takes the normal path from flag to handler.
        sim_interrupt_request(static_cast<VornHalInterruptId>(VornHalInterruptIdGPDMA1Channel0 + first));
        sim_dma_set_flags(second, VORN_HAL_DMA_FLAG_TC);
        vorn_delay_tick(1);
        EXPECT_EQ(first_hits, 0);
        EXPECT_EQ(second_hits, 1);

        /* The freed channel's id takes a new handler. */
        ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&first));
        vorn_hal_interrupt_set_isr(vorn_hal_dma_get_gpdma_interrupt_id(first), count_hit, &first_hits);
    });
}

// Register steps on a reserved channel: flags cleared one by one, and an
// interrupt enabled over a flag already set is requested at once.
TEST(Dma, FlagAndInterruptSteps) {
    board_run([] {
        uint32_t channel = 0;
        ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&channel));
        int hits = 0;
        vorn_hal_interrupt_set_isr(vorn_hal_dma_get_gpdma_interrupt_id(channel), count_hit, &hits);
        sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_HT);
        vorn_delay_tick(1);
        EXPECT_EQ(hits, 0) << "no enable yet";
        // Clearing HT must leave TC set, because the enable below relies on that pending flag for
        // the first hit.
        vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_HT);
        EXPECT_EQ(vorn_hal_dma_gpdma_get_flags(channel), VORN_HAL_DMA_FLAG_TC);
        vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_DTE, true);
        EXPECT_EQ(vorn_hal_dma_gpdma_get_interrupts(channel), VORN_HAL_DMA_FLAG_TC | VORN_HAL_DMA_FLAG_DTE);
        vorn_delay_tick(1);
        EXPECT_EQ(hits, 1);
        // count_hit does not clear the flag, so the test does it before going on.
        vorn_hal_dma_gpdma_clear_flags(channel, VORN_HAL_DMA_FLAG_TC);
        // Passing false turns off the named enables only; DTE stays on and gives the second hit
        // further down.
        vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, false);
        EXPECT_EQ(vorn_hal_dma_gpdma_get_interrupts(channel), VORN_HAL_DMA_FLAG_DTE);
        sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_TC);
        vorn_delay_tick(1);
        EXPECT_EQ(hits, 1) << "its enable is off";
        // TC is still set but disabled, so the count goes from 1 to 2 through DTE alone.
        sim_dma_set_flags(channel, VORN_HAL_DMA_FLAG_DTE);
        vorn_delay_tick(1);
        EXPECT_EQ(hits, 2);
    });
}

// One row of the misuse table. The step gets the channel written in the row, not the one
// allocate_first reserved, so such rows must name the channel that the allocator hands out first,
// which is 11.
struct MisuseCase {
    // Becomes the test's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    uint32_t channel;
    bool allocate_first; // the channel was reserved and freed again
    void (*step)(uint32_t channel);
    // Matched as a regular expression against the child's stderr.
    const char* message;
};

void free_channel(uint32_t channel) {
    vorn_hal_dma_free_gpdma_channel(channel);
}

// Drops the result so that the call fits the step signature.
void ask_interrupt_id(uint32_t channel) {
    vorn_hal_dma_get_gpdma_interrupt_id(channel);
}

void read_flags(uint32_t channel) {
    vorn_hal_dma_gpdma_get_flags(channel);
}

void enable_interrupt(uint32_t channel) {
    vorn_hal_dma_gpdma_set_interrupts(channel, VORN_HAL_DMA_FLAG_TC, true);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
class DmaMisuseDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(DmaMisuseDeathTest, StopsWithAMessage) {
    const MisuseCase c = GetParam();
    EXPECT_EXIT(
        board_run_logged([c] {
            if(c.allocate_first) {
                uint32_t channel = 0;
                vorn_hal_dma_allocate_gpdma_channel(&channel);
                vorn_hal_dma_free_gpdma_channel(channel);
            }
            c.step(c.channel);
        }),
        testing::ExitedWithCode(2),
        c.message
    );
}

// The range check comes before the reservation check: 16 and 100 are invalid numbers, while 13 is
// a valid number above the pool and is reported as not allocated.
INSTANTIATE_TEST_SUITE_P(
    Channels,
    DmaMisuseDeathTest,
    testing::Values(
        MisuseCase{"FreeOutOfRange", 16, false, free_channel, "Invalid GPDMA channel"},
        MisuseCase{"FreeNeverReserved", 3, false, free_channel, "GPDMA channel is not allocated"},
        MisuseCase{"FreeTwice", 11, true, free_channel, "GPDMA channel is not allocated"},
        MisuseCase{"FreeAboveThePool", 13, false, free_channel, "GPDMA channel is not allocated"},
        MisuseCase{"IdOutOfRange", 100, false, ask_interrupt_id, "Invalid GPDMA channel"},
        MisuseCase{"IdOfAFreeChannel", 11, true, ask_interrupt_id, "GPDMA channel is not allocated"},
        MisuseCase{"FlagsOfAFreeChannel", 5, false, read_flags, "GPDMA channel is not allocated"},
        MisuseCase{"InterruptOfAFreeChannel", 11, true, enable_interrupt, "GPDMA channel is not allocated"}
    ),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); }
);

// The early init and deinit switch the clocks of both DMA controllers together, although the
// registry hands out GPDMA1 channels.
TEST(Dma, ControllerClocks) {
    board_run([] {
        vorn_hal_dma_init_early();
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusGPDMA1));
        EXPECT_TRUE(sim_bus_is_enabled(VornHalBusLPDMA1));
        vorn_hal_dma_deinit_early();
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusGPDMA1));
        EXPECT_FALSE(sim_bus_is_enabled(VornHalBusLPDMA1));
    });
}

} // namespace
