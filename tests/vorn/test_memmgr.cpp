#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vorn_hal_memory.h>

#include <kernel.h>

#include "core/memmgr.h"
#include "log_capture.h"
#include "vorn.h"

namespace {

bool in_heap_region(const void* block, size_t size) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    uintptr_t start = reinterpret_cast<uintptr_t>(region->start);
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return address >= start && address + size <= start + region->size_bytes;
}

TEST(Memmgr, PoolBlocksAreAlignedZeroedAndApart) {
    const size_t sizes[] = {1, 7, 8, 9, 100, 4096};
    uint8_t* previous = nullptr;
    size_t previous_size = 0;
    for(size_t size : sizes) {
        uint8_t* block = static_cast<uint8_t*>(memmgr_alloc_from_pool(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << size;
        EXPECT_TRUE(in_heap_region(block, size)) << size;
        for(size_t i = 0; i < size; i++) {
            ASSERT_EQ(block[i], 0) << size;
        }
        if(previous) {
            EXPECT_GE(block, previous + previous_size) << size;
        }
        memset(block, 0xFF, size);
        previous = block;
        previous_size = size;
    }
}

void with_log() {
    kernel_init();
    vorn_init();
    log_to_stderr_visible();
}

TEST(MemmgrDeathTest, PoolExhaustionCrashes) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    EXPECT_EXIT(
        {
            with_log();
            memmgr_alloc_from_pool(region->size_bytes + 1);
        },
        testing::ExitedWithCode(2),
        "out of memory"
    );
}

/* The whole region can be handed out, and then nothing more. */
TEST(MemmgrDeathTest, PoolEndsAtTheRegionEnd) {
    const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
    EXPECT_EXIT(
        {
            with_log();
            memmgr_alloc_from_pool(region->size_bytes - 8);
            memmgr_alloc_from_pool(8);
            fprintf(stderr, "region used up\n");
            memmgr_alloc_from_pool(1);
        },
        testing::ExitedWithCode(2),
        "region used up.*out of memory"
    );
}

TEST(MemmgrDeathTest, HeapTracingIsNotAvailable) {
    const char* message = "Heap tracing is not available";
    EXPECT_EXIT((with_log(), memmgr_heap_enable_thread_trace(nullptr)), testing::ExitedWithCode(2), message);
    EXPECT_EXIT((with_log(), memmgr_heap_disable_thread_trace(nullptr)), testing::ExitedWithCode(2), message);
    EXPECT_EXIT((with_log(), memmgr_heap_get_thread_memory(nullptr)), testing::ExitedWithCode(2), message);
}

} // namespace
