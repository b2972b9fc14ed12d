#include <vorn/core/memmgr.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vorn_hal_memory.h>

#include <vorn/core/check.h>

/* The C library declares its allocator as not throwing; on glibc that is part
 * of the C++ type. */
#if defined(__GLIBC__)
#define MEMMGR_NOTHROW noexcept
#else
#define MEMMGR_NOTHROW
#endif

/* These call the heap directly rather than each other, so that nothing here
 * depends on what the compiler assumes about the C library's names (such as
 * turning an allocation followed by a clear into calloc). */

extern "C" void* malloc(size_t size) MEMMGR_NOTHROW {
    return pvPortMalloc(size);
}

extern "C" void free(void* ptr) MEMMGR_NOTHROW {
    vPortFree(ptr);
}

extern "C" void* calloc(size_t count, size_t size) MEMMGR_NOTHROW {
    uint32_t total;
    if(__builtin_mul_overflow(count, size, &total)) {
        vorn_crash("out of memory");
    }
    return pvPortMalloc(total);
}

extern "C" void* realloc(void* ptr, size_t size) MEMMGR_NOTHROW {
    if(size == 0) {
        vPortFree(ptr);
        return NULL;
    }
    if(!ptr) {
        return pvPortMalloc(size);
    }
    size_t old_size = memmgr_heap_get_usable_size(ptr);
    void* block = pvPortMalloc(size);
    memcpy(block, ptr, old_size < size ? old_size : size);
    vPortFree(ptr);
    return block;
}

extern "C" char* strdup(const char* s) MEMMGR_NOTHROW {
    /* glibc declares `s` non-null, which would let the compiler drop the
     * check; test a copy it cannot reason about. */
    const char* volatile checked = s;
    vorn_check(checked);
    size_t size = strlen(s) + 1u;
    char* copy = static_cast<char*>(pvPortMalloc(size));
    memcpy(copy, s, size);
    return copy;
}

#if defined(_NEWLIB_VERSION)
/* The C library's own allocations come here too; its reentrancy record is
 * not needed. */
extern "C" void* _malloc_r(struct _reent* reent, size_t size) {
    (void)reent;
    return malloc(size);
}

extern "C" void _free_r(struct _reent* reent, void* ptr) {
    (void)reent;
    free(ptr);
}

extern "C" void* _calloc_r(struct _reent* reent, size_t count, size_t size) {
    (void)reent;
    return calloc(count, size);
}

extern "C" void* _realloc_r(struct _reent* reent, void* ptr, size_t size) {
    (void)reent;
    return realloc(ptr, size);
}
#endif

void* memmgr_alloc_from_pool(size_t size) {
    void* block = vorn_hal_memory_alloc(size);
    if(block) {
        memset(block, 0, size);
        return block;
    }
    return pvPortMalloc(size);
}
