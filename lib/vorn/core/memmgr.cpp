/*
 * Hands out zeroed memory that is never freed, asking the board's allocator first and otherwise
 * cutting the block from the heap region. The next address and the region's end are set up on
 * first use and change only inside a critical section. The per-thread accounting calls just crash.
 */
#include "core/memmgr.h"

#include <stdint.h>
#include <string.h>

#include <vorn_hal_memory.h>

#include "core/check.h"
#include "core/critical.h"

#define MEMMGR_ALIGNMENT 8u

/* Bump pointer over the board's heap region; nothing is ever given back. */
static uintptr_t memmgr_pool_next;
static uintptr_t memmgr_pool_end;

void* memmgr_alloc_from_pool(size_t size) {
    void* block = vorn_hal_memory_alloc(size);
    if(block) {
        memset(block, 0, size);
        return block;
    }
    vorn_check(size > 0);

    __VornCriticalInfo critical = __vorn_critical_enter();
    if(memmgr_pool_end == 0) {
        const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
        vorn_check(region);
        uintptr_t start = reinterpret_cast<uintptr_t>(region->start);
        memmgr_pool_next = (start + MEMMGR_ALIGNMENT - 1u) & ~uintptr_t{MEMMGR_ALIGNMENT - 1u};
        memmgr_pool_end = start + region->size_bytes;
        vorn_check(memmgr_pool_next <= memmgr_pool_end);
    }
    uintptr_t available = memmgr_pool_end - memmgr_pool_next;
    // Rounding the space down to a multiple of 8 keeps the rounded-up step below within the
    // region: with 21 bytes left, 16 fit, but 17 would advance by 24.
    if(size > available - available % MEMMGR_ALIGNMENT) {
        vorn_crash("out of memory");
    }
    block = reinterpret_cast<void*>(memmgr_pool_next);
    memmgr_pool_next += (size + MEMMGR_ALIGNMENT - 1u) & ~size_t{MEMMGR_ALIGNMENT - 1u};
    // The block is now reserved for this caller, so zeroing needs no lock.
    __vorn_critical_exit(critical);

    memset(block, 0, size);
    return block;
}

void memmgr_heap_enable_thread_trace(VornThreadId thread_id) {
    (void)thread_id;
    vorn_crash("Heap tracing is not available");
}

void memmgr_heap_disable_thread_trace(VornThreadId thread_id) {
    (void)thread_id;
    vorn_crash("Heap tracing is not available");
}

size_t memmgr_heap_get_thread_memory(VornThreadId thread_id) {
    (void)thread_id;
    vorn_crash("Heap tracing is not available");
}
