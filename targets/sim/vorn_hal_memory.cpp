#include <vorn_hal_memory.h>

#include <stdint.h>

#include "core/check.h"

/* About as much as the device's heap. */
#define SIM_HEAP_SIZE (2u * 1024u * 1024u)

alignas(8) static uint8_t sim_heap[SIM_HEAP_SIZE];

static const VornHalMemoryRegion sim_memory_regions[] = {
    {.start = sim_heap, .size_bytes = sizeof(sim_heap)},
};

const VornHalMemoryRegion* vorn_hal_memory_get_region(int index) {
    vorn_check(index == VornHalMemoryRegionIdHeap);
    return &sim_memory_regions[index];
}

void* vorn_hal_memory_alloc(size_t size) {
    (void)size;
    return NULL;
}

VornHalMemoryHeapTrackMode vorn_hal_memory_get_heap_track_mode(void) {
    return VornHalMemoryHeapTrackModeNone;
}
