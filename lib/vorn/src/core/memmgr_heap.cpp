#include <vorn/core/memmgr_heap.h>

#include <string.h>

#include <kernel/kernel.h>
#include <vorn_hal_memory.h>

#include <vorn/core/check.h>

/* Under AddressSanitizer (host) every header and every free byte is poisoned,
 * so that system code running over the end of a block into the next header,
 * or using a block after freeing it, is reported. Only the arena code below
 * reads headers; it is exempt from the checks. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMMGR_HEAP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MEMMGR_HEAP_ASAN 1
#endif

#if defined(MEMMGR_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#define MEMMGR_HEAP_NO_ASAN __attribute__((no_sanitize_address))
#define memmgr_heap_poison(address, size) __asan_poison_memory_region((address), (size))
#define memmgr_heap_unpoison(address, size) __asan_unpoison_memory_region((address), (size))
#else
#define MEMMGR_HEAP_NO_ASAN
#define memmgr_heap_poison(address, size) ((void)(address), (void)(size))
#define memmgr_heap_unpoison(address, size) ((void)(address), (void)(size))
#endif

#define MEMMGR_HEAP_ALIGNMENT 8u
#define MEMMGR_HEAP_HEADER_SIZE sizeof(MemmgrHeapBlock)
#define MEMMGR_HEAP_ALLOCATED_BIT 0x80000000u
/* A block is split only when the rest can hold more than two headers. */
#define MEMMGR_HEAP_SPLIT_THRESHOLD (2u * MEMMGR_HEAP_HEADER_SIZE)
/* The largest request whose rounded size with header still fits the size
 * field beside the allocated bit. */
#define MEMMGR_HEAP_REQUEST_MAX (MEMMGR_HEAP_ALLOCATED_BIT - 2u * MEMMGR_HEAP_ALIGNMENT)

static_assert(sizeof(MemmgrHeapBlock) == 8, "the block header is 8 bytes on every build");

/* --- The arena ------------------------------------------------------------ */

static MemmgrHeapBlock* memmgr_heap_at(const MemmgrHeapArena* arena, uint32_t link) {
    return link ? reinterpret_cast<MemmgrHeapBlock*>(arena->origin + link) : NULL;
}

static uint32_t memmgr_heap_link(const MemmgrHeapArena* arena, const MemmgrHeapBlock* block) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) - arena->origin);
}

static uintptr_t memmgr_heap_address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

/* Links `block` into the free list at its address, merging it with a free
 * neighbour on either side. */
MEMMGR_HEAP_NO_ASAN static void memmgr_heap_insert(MemmgrHeapArena* arena, MemmgrHeapBlock* block) {
    MemmgrHeapBlock* before = &arena->head;
    while(memmgr_heap_address(memmgr_heap_at(arena, before->next)) < memmgr_heap_address(block)) {
        before = memmgr_heap_at(arena, before->next);
    }

    if(before != &arena->head && memmgr_heap_address(before) + before->size == memmgr_heap_address(block)) {
        before->size += block->size;
        block = before;
    }

    MemmgrHeapBlock* after = memmgr_heap_at(arena, before->next);
    if(after != arena->end && memmgr_heap_address(block) + block->size == memmgr_heap_address(after)) {
        block->size += after->size;
        block->next = after->next;
    } else {
        block->next = before->next;
    }

    if(block != before) {
        before->next = memmgr_heap_link(arena, block);
    }
}

MEMMGR_HEAP_NO_ASAN void memmgr_heap_arena_init(MemmgrHeapArena* arena, void* start, size_t size) {
    vorn_check(arena && start);
    uintptr_t first_address =
        (memmgr_heap_address(start) + MEMMGR_HEAP_ALIGNMENT - 1u) & ~uintptr_t{MEMMGR_HEAP_ALIGNMENT - 1u};
    size_t adjustment = first_address - memmgr_heap_address(start);
    vorn_check(size > adjustment + MEMMGR_HEAP_HEADER_SIZE);
    size_t usable = size - adjustment;
    uintptr_t end_address = (first_address + usable - MEMMGR_HEAP_HEADER_SIZE) & ~uintptr_t{MEMMGR_HEAP_ALIGNMENT - 1u};
    /* Room for the smallest block, and sizes that keep the allocated bit free. */
    vorn_check(end_address >= first_address + 2u * MEMMGR_HEAP_HEADER_SIZE);
    vorn_check(end_address - first_address < MEMMGR_HEAP_ALLOCATED_BIT);

    arena->origin = first_address - MEMMGR_HEAP_HEADER_SIZE;
    arena->end = reinterpret_cast<MemmgrHeapBlock*>(end_address);
    arena->end->next = 0;
    arena->end->size = 0;

    MemmgrHeapBlock* first = reinterpret_cast<MemmgrHeapBlock*>(first_address);
    first->size = static_cast<uint32_t>(end_address - first_address);
    first->next = memmgr_heap_link(arena, arena->end);
    arena->head.next = memmgr_heap_link(arena, first);
    arena->head.size = 0;

    arena->region_size = size;
    arena->free_bytes = first->size;
    arena->min_free_bytes = first->size;
    memmgr_heap_poison(first, end_address + MEMMGR_HEAP_HEADER_SIZE - first_address);
}

MEMMGR_HEAP_NO_ASAN void* memmgr_heap_arena_alloc(MemmgrHeapArena* arena, size_t size) {
    if(size == 0 || size > MEMMGR_HEAP_REQUEST_MAX) {
        return NULL;
    }
    size_t wanted =
        ((size + MEMMGR_HEAP_ALIGNMENT - 1u) & ~size_t{MEMMGR_HEAP_ALIGNMENT - 1u}) + MEMMGR_HEAP_HEADER_SIZE;
    if(wanted > arena->free_bytes) {
        return NULL;
    }

    MemmgrHeapBlock* before = &arena->head;
    MemmgrHeapBlock* block = memmgr_heap_at(arena, before->next);
    while(block != arena->end && block->size < wanted) {
        before = block;
        block = memmgr_heap_at(arena, block->next);
    }
    if(block == arena->end) {
        return NULL;
    }

    before->next = block->next;
    if(block->size - wanted > MEMMGR_HEAP_SPLIT_THRESHOLD) {
        MemmgrHeapBlock* rest = reinterpret_cast<MemmgrHeapBlock*>(memmgr_heap_address(block) + wanted);
        rest->size = static_cast<uint32_t>(block->size - wanted);
        block->size = static_cast<uint32_t>(wanted);
        memmgr_heap_insert(arena, rest);
    }

    arena->free_bytes -= block->size;
    if(arena->free_bytes < arena->min_free_bytes) {
        arena->min_free_bytes = arena->free_bytes;
    }
    size_t payload_size = block->size - MEMMGR_HEAP_HEADER_SIZE;
    block->size |= MEMMGR_HEAP_ALLOCATED_BIT;
    block->next = 0;

    /* The whole payload is cleared, not only `size` bytes: merged blocks
     * leave their old headers behind in it. */
    void* payload = block + 1;
    vorn_assert(memmgr_heap_address(payload) % MEMMGR_HEAP_ALIGNMENT == 0);
    memmgr_heap_unpoison(payload, payload_size);
    memset(payload, 0, payload_size);
    return payload;
}

/* The header of `ptr`, once `ptr` is known to lie inside the arena (checked
 * before the header is read) and the header to be that of a live block. */
MEMMGR_HEAP_NO_ASAN static MemmgrHeapBlock* memmgr_heap_live_block(const MemmgrHeapArena* arena, const void* ptr) {
    uintptr_t address = memmgr_heap_address(ptr);
    uintptr_t first_payload = arena->origin + 2u * MEMMGR_HEAP_HEADER_SIZE;
    vorn_assert(arena->end);
    vorn_assert(address % MEMMGR_HEAP_ALIGNMENT == 0);
    vorn_assert(address >= first_payload && address < memmgr_heap_address(arena->end));

    MemmgrHeapBlock* block = reinterpret_cast<MemmgrHeapBlock*>(address - MEMMGR_HEAP_HEADER_SIZE);
    vorn_assert((block->size & MEMMGR_HEAP_ALLOCATED_BIT) && block->next == 0);
    size_t size = block->size & ~MEMMGR_HEAP_ALLOCATED_BIT;
    vorn_assert(size > MEMMGR_HEAP_ALIGNMENT - 1u && size - MEMMGR_HEAP_HEADER_SIZE < arena->region_size);
    vorn_assert(size % MEMMGR_HEAP_ALIGNMENT == 0);
    vorn_assert(size <= memmgr_heap_address(arena->end) - memmgr_heap_address(block));
    return block;
}

MEMMGR_HEAP_NO_ASAN void memmgr_heap_arena_free(MemmgrHeapArena* arena, void* ptr) {
    MemmgrHeapBlock* block = memmgr_heap_live_block(arena, ptr);
    block->size &= ~MEMMGR_HEAP_ALLOCATED_BIT;
    arena->free_bytes += block->size;
    memset(ptr, 0, block->size - MEMMGR_HEAP_HEADER_SIZE);
    memmgr_heap_poison(block, block->size);
    memmgr_heap_insert(arena, block);
}

MEMMGR_HEAP_NO_ASAN size_t memmgr_heap_arena_usable_size(const MemmgrHeapArena* arena, const void* ptr) {
    const MemmgrHeapBlock* block = memmgr_heap_live_block(arena, ptr);
    return (block->size & ~MEMMGR_HEAP_ALLOCATED_BIT) - MEMMGR_HEAP_HEADER_SIZE;
}

/* The whole size of the live block `ptr` (no checks: the heap handed it out). */
MEMMGR_HEAP_NO_ASAN static size_t memmgr_heap_block_size(const void* ptr) {
    const MemmgrHeapBlock* block = static_cast<const MemmgrHeapBlock*>(ptr) - 1;
    return block->size & ~MEMMGR_HEAP_ALLOCATED_BIT;
}

/* --- The system heap -------------------------------------------------------- */

/* Per-thread accounting: block address -> block size, open addressing with
 * linear probing; address 0 marks a free slot. */
typedef struct {
    uintptr_t address;
    size_t size;
} MemmgrHeapAllocEntry;

typedef struct MemmgrHeapThreadTrace {
    struct MemmgrHeapThreadTrace* next;
    VornThreadId thread_id;
    MemmgrHeapAllocEntry* entries;
    size_t capacity; /* 0 or a power of two */
    size_t count;
} MemmgrHeapThreadTrace;

static MemmgrHeapArena memmgr_heap;
static MemmgrHeapThreadTrace* memmgr_heap_traces;
/* Above 0 while the accounting itself allocates or frees: those calls are
 * not recorded. */
static uint32_t memmgr_heap_thread_trace_depth;

/* Refuses interrupts, suspends the scheduler and sets the heap up the first
 * time. */
static void memmgr_heap_enter(void) {
    if(kernel_in_isr()) {
        vorn_crash("memmgt in ISR");
    }
    kernel_scheduler_suspend();
    if(!memmgr_heap.end) {
        const VornHalMemoryRegion* region = vorn_hal_memory_get_region(VornHalMemoryRegionIdHeap);
        vorn_check(region);
        memmgr_heap_arena_init(&memmgr_heap, region->start, region->size_bytes);
    }
}

static void memmgr_heap_exit(void) {
    kernel_scheduler_resume();
}

/* Memory for the accounting itself, from the arena directly (the heap is
 * entered already). */
static void* memmgr_heap_trace_alloc(size_t size) {
    void* block = memmgr_heap_arena_alloc(&memmgr_heap, size);
    if(!block) {
        vorn_crash("out of memory");
    }
    return block;
}

static size_t memmgr_heap_trace_slot(const MemmgrHeapThreadTrace* trace, uintptr_t address) {
    uint64_t hash = static_cast<uint64_t>(address >> 3) * 0x9E3779B97F4A7C15u;
    return static_cast<size_t>(hash >> 32) & (trace->capacity - 1u);
}

static MemmgrHeapThreadTrace* memmgr_heap_trace_find(VornThreadId thread_id) {
    for(MemmgrHeapThreadTrace* trace = memmgr_heap_traces; trace; trace = trace->next) {
        if(trace->thread_id == thread_id) {
            return trace;
        }
    }
    return NULL;
}

static void memmgr_heap_trace_put(MemmgrHeapThreadTrace* trace, uintptr_t address, size_t size) {
    size_t index = memmgr_heap_trace_slot(trace, address);
    while(trace->entries[index].address != 0) {
        index = (index + 1u) & (trace->capacity - 1u);
    }
    trace->entries[index].address = address;
    trace->entries[index].size = size;
    trace->count++;
}

/* Keeps the table at most half full. */
static void memmgr_heap_trace_grow(MemmgrHeapThreadTrace* trace) {
    if((trace->count + 1u) * 2u <= trace->capacity) {
        return;
    }
    MemmgrHeapAllocEntry* old_entries = trace->entries;
    size_t old_capacity = trace->capacity;
    trace->capacity = old_capacity ? old_capacity * 2u : 16u;
    trace->entries =
        static_cast<MemmgrHeapAllocEntry*>(memmgr_heap_trace_alloc(trace->capacity * sizeof(MemmgrHeapAllocEntry)));
    trace->count = 0;
    for(size_t i = 0; i < old_capacity; i++) {
        if(old_entries[i].address != 0) {
            memmgr_heap_trace_put(trace, old_entries[i].address, old_entries[i].size);
        }
    }
    if(old_entries) {
        memmgr_heap_arena_free(&memmgr_heap, old_entries);
    }
}

static void memmgr_heap_trace_remove(MemmgrHeapThreadTrace* trace, uintptr_t address) {
    if(trace->count == 0) {
        return;
    }
    size_t mask = trace->capacity - 1u;
    size_t hole = memmgr_heap_trace_slot(trace, address);
    while(trace->entries[hole].address != address) {
        if(trace->entries[hole].address == 0) {
            return;
        }
        hole = (hole + 1u) & mask;
    }
    /* Close the gap: move back every later entry of the run whose home slot
     * does not lie cyclically in (hole, index]. */
    for(size_t index = (hole + 1u) & mask; trace->entries[index].address != 0; index = (index + 1u) & mask) {
        size_t home = memmgr_heap_trace_slot(trace, trace->entries[index].address);
        bool stays = hole <= index ? (hole < home && home <= index) : (hole < home || home <= index);
        if(!stays) {
            trace->entries[hole] = trace->entries[index];
            hole = index;
        }
    }
    trace->entries[hole].address = 0;
    trace->entries[hole].size = 0;
    trace->count--;
}

static void memmgr_heap_trace_allocated(void* block) {
    if(!memmgr_heap_traces || memmgr_heap_thread_trace_depth > 0) {
        return;
    }
    MemmgrHeapThreadTrace* trace = memmgr_heap_trace_find(kernel_task_get_current());
    if(!trace) {
        return;
    }
    memmgr_heap_thread_trace_depth++;
    memmgr_heap_trace_grow(trace);
    memmgr_heap_trace_put(trace, memmgr_heap_address(block), memmgr_heap_block_size(block));
    memmgr_heap_thread_trace_depth--;
}

/* A freed block leaves the account of whichever thread allocated it, so that
 * the address cannot be counted again once another thread is given it. */
static void memmgr_heap_trace_freed(void* block) {
    if(!memmgr_heap_traces || memmgr_heap_thread_trace_depth > 0) {
        return;
    }
    memmgr_heap_thread_trace_depth++;
    for(MemmgrHeapThreadTrace* trace = memmgr_heap_traces; trace; trace = trace->next) {
        memmgr_heap_trace_remove(trace, memmgr_heap_address(block));
    }
    memmgr_heap_thread_trace_depth--;
}

void* pvPortMalloc(size_t size) {
    memmgr_heap_enter();
    void* block = memmgr_heap_arena_alloc(&memmgr_heap, size);
    if(block) {
        memmgr_heap_trace_allocated(block);
    }
    memmgr_heap_exit();

    if(!block) {
        vorn_crash(size == 0 ? "malloc(0)" : "out of memory");
    }
    return block;
}

void vPortFree(void* ptr) {
    if(kernel_in_isr()) {
        vorn_crash("memmgt in ISR");
    }
    if(!ptr) {
        return;
    }
    memmgr_heap_enter();
    memmgr_heap_arena_free(&memmgr_heap, ptr);
    memmgr_heap_trace_freed(ptr);
    memmgr_heap_exit();
}

size_t xPortGetTotalHeapSize(void) {
    return memmgr_heap.region_size;
}

size_t xPortGetFreeHeapSize(void) {
    return memmgr_heap.free_bytes;
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
    return memmgr_heap.min_free_bytes;
}

size_t memmgr_heap_get_usable_size(const void* ptr) {
    memmgr_heap_enter();
    size_t size = memmgr_heap_arena_usable_size(&memmgr_heap, ptr);
    memmgr_heap_exit();
    return size;
}

void memmgr_heap_enable_thread_trace(VornThreadId thread_id) {
    vorn_check(thread_id);
    memmgr_heap_enter();
    memmgr_heap_thread_trace_depth++;
    vorn_check(!memmgr_heap_trace_find(thread_id));
    MemmgrHeapThreadTrace* trace =
        static_cast<MemmgrHeapThreadTrace*>(memmgr_heap_trace_alloc(sizeof(MemmgrHeapThreadTrace)));
    trace->thread_id = thread_id;
    trace->next = memmgr_heap_traces;
    memmgr_heap_traces = trace;
    memmgr_heap_thread_trace_depth--;
    memmgr_heap_exit();
}

void memmgr_heap_disable_thread_trace(VornThreadId thread_id) {
    memmgr_heap_enter();
    memmgr_heap_thread_trace_depth++;
    MemmgrHeapThreadTrace** link = &memmgr_heap_traces;
    while(*link && (*link)->thread_id != thread_id) {
        link = &(*link)->next;
    }
    MemmgrHeapThreadTrace* trace = *link;
    vorn_check(trace);
    *link = trace->next;
    if(trace->entries) {
        memmgr_heap_arena_free(&memmgr_heap, trace->entries);
    }
    memmgr_heap_arena_free(&memmgr_heap, trace);
    memmgr_heap_thread_trace_depth--;
    memmgr_heap_exit();
}

size_t memmgr_heap_get_thread_memory(VornThreadId thread_id) {
    memmgr_heap_enter();
    memmgr_heap_thread_trace_depth++;
    size_t total = SIZE_MAX;
    const MemmgrHeapThreadTrace* trace = memmgr_heap_trace_find(thread_id);
    if(trace) {
        total = 0;
        for(size_t i = 0; i < trace->capacity; i++) {
            total += trace->entries[i].size;
        }
    }
    memmgr_heap_thread_trace_depth--;
    memmgr_heap_exit();
    return total;
}
