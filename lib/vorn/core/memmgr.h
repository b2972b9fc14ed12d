/* Memory that is never given back, and per-thread heap accounting. */
#pragma once

#include <stddef.h>

#include "core/thread.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroed, 8-byte aligned and never freed: for objects that live as long as
 * the system (service threads and their stacks, the kernel's own tasks).
 * Exhaustion is a crash ("out of memory"). */
void* memmgr_alloc_from_pool(size_t size);

/* Per-thread accounting of heap use. The board reports no heap tracing, so
 * nothing calls these yet; they crash ("Heap tracing is not available"). */
void memmgr_heap_enable_thread_trace(VornThreadId thread_id);
void memmgr_heap_disable_thread_trace(VornThreadId thread_id);
size_t memmgr_heap_get_thread_memory(VornThreadId thread_id);

#ifdef __cplusplus
}
#endif
