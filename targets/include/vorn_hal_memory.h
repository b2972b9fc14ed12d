/* Memory regions the board hands to the runtime. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void* start;
    size_t size_bytes;
} VornHalMemoryRegion;

typedef enum {
    VornHalMemoryRegionIdHeap = 0,
} VornHalMemoryRegionId;

/* Which threads get per-thread heap accounting. */
typedef enum {
    VornHalMemoryHeapTrackModeNone = 0,
    VornHalMemoryHeapTrackModeMain = 1,
    VornHalMemoryHeapTrackModeTree = 2,
    VornHalMemoryHeapTrackModeAll = 3,
} VornHalMemoryHeapTrackMode;

/* Only VornHalMemoryRegionIdHeap exists (checked). */
const VornHalMemoryRegion* vorn_hal_memory_get_region(int index);

/* Extra never-freed memory outside the heap region; NULL when the board has
 * none. */
void* vorn_hal_memory_alloc(size_t size);

VornHalMemoryHeapTrackMode vorn_hal_memory_get_heap_track_mode(void);

#ifdef __cplusplus
}
#endif
