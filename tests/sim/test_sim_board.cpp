/*
 * Checks the simulated board behind the vorn_hal calls: heap region, boot mode, cycle counter,
 * interrupt names, crash and reset exits, and console text. Tests that depend on simulated time
 * call kernel_init first, and their exact counts hold only from that fresh start. Calls expected
 * to end the process run inside EXPECT_EXIT, which uses a child process and compares its exit
 * status, so the test program itself carries on. Console text is gathered by pointing standard
 * output at a temporary file while a callable runs.
 */
#include <gtest/gtest.h>

#include <kernel/kernel.h>
#include <kernel/kernel_host.h>
#include <unistd.h>

#include <string>

#include <vorn_hal.h>

#include "log_capture.h"
#include "sim_retained.h"
#include <vorn/core/log.h>
#include <vorn/vorn.h>

namespace {

TEST(SimBoard, HeapRegion) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region->start) % 8, 0u);
    EXPECT_EQ(region->size_bytes, 2u * 1024u * 1024u);
    EXPECT_EQ(vorn_hal_memory_alloc(16), nullptr);
    EXPECT_EQ(vorn_hal_memory_get_heap_track_mode(), VornHalMemoryHeapTrackModeNone);
}

TEST(SimBoardDeathTest, OnlyTheHeapRegionExists) {
    EXPECT_EXIT(vorn_hal_memory_get_region(1), testing::ExitedWithCode(2), "");
}

TEST(SimBoard, BootsToUpdate) {
    vorn_hal_nvm_init_early();
    EXPECT_EQ(vorn_hal_nvm_get_boot_mode(), VornHalNvmBootModeUpdate);
}

/* Every read of the counter costs a simulated microsecond. */
TEST(SimBoard, CycleCounterRunsOnSimulatedTime) {
    kernel_init();
    EXPECT_EQ(vorn_hal_cpu_get_cycles_per_us(), 160u);
    // The read moves time on before it reports: one microsecond at 160 cycles gives 160, and the
    // next read gives 320.
    EXPECT_EQ(vorn_hal_cpu_get_cycle_count(), 160u);
    EXPECT_EQ(vorn_hal_cpu_get_cycle_count(), 320u);
    kernel_host_busy_wait_ns(1000000);
    // Two earlier reads, a wait of 1000 microseconds and this read add up to 1003 microseconds.
    // Reading the host time afterwards adds nothing.
    EXPECT_EQ(vorn_hal_cpu_get_cycle_count(), 160u * 1003u);
    EXPECT_EQ(kernel_host_time_ns(), 1003000u);
}

struct InterruptNameCase {
    int32_t irq;
    const char* name;
};

class SimInterruptNameTest : public testing::TestWithParam<InterruptNameCase> {};

TEST_P(SimInterruptNameTest, Name) {
    const InterruptNameCase c = GetParam();
    const char* name = vorn_hal_interrupt_get_name(c.irq);
    // A null name in the case means the number must have no name at all.
    if(c.name) {
        EXPECT_STREQ(name, c.name);
    } else {
        EXPECT_EQ(name, nullptr);
    }
}

// Negative numbers are Cortex-M exception numbers minus 16: NMI is exception 2, so -14, and
// SysTick is 15, so -1.
INSTANTIATE_TEST_SUITE_P(
    Numbers,
    SimInterruptNameTest,
    testing::Values(
        InterruptNameCase{-14, "NMI"},
        InterruptNameCase{-13, "HardFault"},
        InterruptNameCase{-1, "SysTick"},
        InterruptNameCase{-2, "PendSV"},
        InterruptNameCase{-8, nullptr},
        InterruptNameCase{-15, nullptr},
        InterruptNameCase{-100, nullptr},
        InterruptNameCase{0, "WWDG"},
        InterruptNameCase{132, nullptr},
        InterruptNameCase{200, "SimTimeLimit"}
    )
);

TEST(SimBoard, CrashHandlerRestartsUnlessDebugging) {
    // The handler's answer becomes the exit status, 10 for true and 11 for false, and its effects
    // stay in the child.
    EXPECT_EXIT(exit(vorn_crash_handler(false) ? 10 : 11), testing::ExitedWithCode(10), "");
    EXPECT_EXIT(exit(vorn_crash_handler(true) ? 10 : 11), testing::ExitedWithCode(11), "");
}

TEST(SimBoardDeathTest, ResetExitsWithZeroOutsideACrashAndTwoInOne) {
    EXPECT_EXIT(vorn_hal_power_reset(), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            vorn_crash_handler(false);
            vorn_hal_power_reset();
        },
        testing::ExitedWithCode(2),
        ""
    );
}

/* Standard output of `body`, run with the log up. */
template <typename Body> std::string console_output(Body body) {
    // Text still buffered must go out first, or it would land in the captured output.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    char path[] = "/tmp/sim_console_XXXXXX";
    int file = mkstemp(path);
    dup2(file, STDOUT_FILENO);
    body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string output;
    char buffer[256];
    // The duplicated descriptor shares its offset with the file, so the writes left it at the end.
    lseek(file, 0, SEEK_SET);
    for(ssize_t n; (n = read(file, buffer, sizeof(buffer))) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(file);
    unlink(path);
    return output;
}

/* The console comes up in the second phase, not the first. */
TEST(SimBoard, ConsoleFromTheSecondInitPhase) {
    kernel_init();
    vorn_init();
    sim_retained_reset(); /* a new backup domain */
    std::string output = console_output([] {
        // Text put out between the two phases is dropped: "early " does not appear in the expected
        // output.
        vorn_hal_init_early();
        vorn_log_puts("early ");
        vorn_hal_init();
        vorn_log_puts("second\r\n");
        vorn_log_putu32(42);
    });
    EXPECT_EQ(
        output,
        "0 \033[0;33m[W][VornHalNvm] \033[0mData was reset\r\n"
        "0 \033[0;32m[I][VornHalNvm] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalSDMMC] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalRtc] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalInterrupt] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalSpiConfig] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalI2c] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalUsb] \033[0mInit OK\r\n"
        "0 \033[0;32m[I][VornHalSAI] \033[0mmckdiv: 14, real_freq: 44642\r\n"
        "0 \033[0;32m[I][VornHalSAI] \033[0merror: 1.23%\r\n"
        "0 \033[0;32m[I][VornHalSAI] \033[0mvorn_hal_sai_init done\r\nsecond\r\n42"
    );
}

} // namespace
