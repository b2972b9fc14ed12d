/* The system's allocation calls over the system heap (core/memmgr_heap.h).
 *
 * malloc, calloc, realloc, free and strdup are the system heap's: every
 * allocation is zero-filled and never NULL (exhaustion crashes with "out of
 * memory", a zero-size request with "malloc(0)"), and none of them may be
 * called from an interrupt handler ("memmgt in ISR"). On the target they
 * replace the C library's allocator, including its reentrant entry points.
 * On the host the build renames them in the system's own libraries to
 * vorn_host_malloc and so on (see cmake/vorn.cmake), so that the system
 * allocates from its heap while test frameworks, device models and tools
 * keep the C library's (core/memmgr_host.h names them for tests). */
#pragma once

#include <stddef.h>

#include <vorn/core/memmgr_heap.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroed, 8-byte aligned and never freed: for objects that live as long as
 * the system (service threads and their stacks, the kernel's own tasks).
 * From the board's pool when it has one, else from the heap. */
void* memmgr_alloc_from_pool(size_t size);

#ifdef __cplusplus
}
#endif
