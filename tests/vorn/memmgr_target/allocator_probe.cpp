/* C library calls that allocate behind the scenes (stream buffers, string
 * copies, number conversion, exit handlers): their allocations must reach the
 * system heap too. Linked, never run. */
/* strndup is POSIX. */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" void memmgr_allocator_probe(void);

static volatile uintptr_t memmgr_probe_sink;

static void memmgr_probe_at_exit(void) {}

void memmgr_allocator_probe(void) {
    memmgr_probe_sink = reinterpret_cast<uintptr_t>(fopen("probe", "r"));
    memmgr_probe_sink = reinterpret_cast<uintptr_t>(strndup("probe", 2));
    memmgr_probe_sink = static_cast<uintptr_t>(strtod("1e300", NULL) > 0);
    memmgr_probe_sink = static_cast<uintptr_t>(atexit(memmgr_probe_at_exit));
}
