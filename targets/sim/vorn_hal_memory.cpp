#include <vorn_hal_memory.h>

#include <stdint.h>
#include <stdlib.h>

#include "sim_memory.h"
#include <vorn/core/check.h>

/* About as much as the device's heap. */
#define SIM_HEAP_SIZE (2u * 1024u * 1024u)

/* Made on first use, so that a test program that boots the simulated device
 * many times in one process can ask for a larger one first. */
static size_t sim_heap_size = SIM_HEAP_SIZE;
static VornHalMemoryRegion sim_heap_region;

static VornHalMemoryHeapTrackMode sim_memory_heap_track_mode = VornHalMemoryHeapTrackModeNone;

const VornHalMemoryRegion* vorn_hal_memory_get_region(int index) {
    vorn_check(index == VornHalMemoryRegionIdHeap);
    if(sim_heap_region.start == NULL) {
        sim_heap_region.start = aligned_alloc(8, sim_heap_size);
        vorn_check(sim_heap_region.start != NULL);
        sim_heap_region.size_bytes = sim_heap_size;
    }
    return &sim_heap_region;
}

bool sim_memory_set_heap_size(size_t size) {
    if(sim_heap_region.start != NULL) {
        return false;
    }
    sim_heap_size = size;
    return true;
}

/* No memory outside the heap region: the pool comes from the heap. */
void* vorn_hal_memory_alloc(size_t size) {
    (void)size;
    return NULL;
}

VornHalMemoryHeapTrackMode vorn_hal_memory_get_heap_track_mode(void) {
    return sim_memory_heap_track_mode;
}

void sim_memory_set_heap_track_mode(VornHalMemoryHeapTrackMode mode) {
    sim_memory_heap_track_mode = mode;
}
