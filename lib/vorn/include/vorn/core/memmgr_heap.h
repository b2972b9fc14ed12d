/* The system heap: the board's heap region, managed first fit over a free
 * list kept in address order, with neighbours merged as soon as they are
 * free. Every block carries an 8-byte header and is 8-byte aligned.
 * Allocations are zero-filled and freed memory is wiped; a request that
 * cannot be met crashes ("out of memory", "malloc(0)") instead of returning
 * NULL, and use from an interrupt handler crashes ("memmgt in ISR"). Each
 * call runs with the scheduler suspended; interrupts stay enabled. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled, 8-byte aligned block of at least `size` bytes; never NULL.
 * The heap is set up on the first call. */
void* pvPortMalloc(size_t size);

/* NULL is ignored. A pointer that is not a live block of this heap crashes
 * ("vorn_assert failed"). */
void vPortFree(void* ptr);

/* Statistics for the crash report; 0 until the first allocation. Safe from
 * any context. */
size_t xPortGetTotalHeapSize(void);           /* the region's size */
size_t xPortGetFreeHeapSize(void);            /* free bytes now */
size_t xPortGetMinimumEverFreeHeapSize(void); /* the lowest free byte count */

/* Bytes usable in a live block: its size less the header (at least what was
 * asked for). Checked like vPortFree. */
size_t memmgr_heap_get_usable_size(const void* ptr);

/* Per-thread accounting: while a thread is traced, each block it allocates is
 * recorded with its whole size (header and rounding included) until it is
 * freed, by whichever thread. Enabling a traced thread or disabling an
 * untraced one crashes ("vorn_check failed"). */
void memmgr_heap_enable_thread_trace(VornThreadId thread_id);
void memmgr_heap_disable_thread_trace(VornThreadId thread_id);
/* The bytes still held by a traced thread; SIZE_MAX for an untraced one. */
size_t memmgr_heap_get_thread_memory(VornThreadId thread_id);

/* The algorithm itself over any region, without locking or accounting: the
 * system heap is one arena over the board's region. The fields belong to the
 * arena code; they are public so that an arena can be a static object. */
typedef struct {
    uint32_t next; /* next free block as an offset from the arena's origin; 0 = none */
    uint32_t size; /* bytes including this header; top bit set while allocated */
} MemmgrHeapBlock;

typedef struct {
    uintptr_t origin;     /* 8 bytes below the first block: offsets are never 0 */
    MemmgrHeapBlock head; /* list head: `next` is the lowest free block, size 0 */
    MemmgrHeapBlock* end; /* end marker at the top of the region, size 0 */
    size_t region_size;
    size_t free_bytes;
    size_t min_free_bytes;
} MemmgrHeapArena;

/* `size` bytes at `start`; the arena uses the 8-aligned part of it (checked:
 * room for one block, below 2 GiB). */
void memmgr_heap_arena_init(MemmgrHeapArena* arena, void* start, size_t size);
/* Zero-filled block, or NULL when `size` is 0 or no free block is big enough. */
void* memmgr_heap_arena_alloc(MemmgrHeapArena* arena, size_t size);
/* Wipes the block and gives it back. A pointer that is not a live block of
 * this arena crashes ("vorn_assert failed") before anything is changed. */
void memmgr_heap_arena_free(MemmgrHeapArena* arena, void* ptr);
/* The block's size less its header; checked like memmgr_heap_arena_free. */
size_t memmgr_heap_arena_usable_size(const MemmgrHeapArena* arena, const void* ptr);

#ifdef __cplusplus
}
#endif
