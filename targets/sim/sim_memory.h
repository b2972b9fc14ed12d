/* Test controls of the simulated board's memory. */
#pragma once

#include <vorn_hal_memory.h>

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The heap region's size. Only before the system's first allocation: false
 * (and no change) once the region exists. */
bool sim_memory_set_heap_size(size_t size);

/* The heap-track mode the board reports from now on; None until set (the
 * device's setting). Threads take it when they are allocated. */
void sim_memory_set_heap_track_mode(VornHalMemoryHeapTrackMode mode);

#ifdef __cplusplus
}
#endif
