/* The library's allocator over the system heap. */
#include <gfx/lv_types.h>

#include <stdlib.h>

void* lv_malloc(size_t size) {
    return lv_malloc_zeroed(size);
}

void* lv_malloc_zeroed(size_t size) {
    return calloc(1, size);
}

/* Size 0 frees and gives NULL, so callers never depend on the heap's choice. */
void* lv_realloc(void* p, size_t size) {
    if(size == 0) {
        free(p);
        return NULL;
    }
    return realloc(p, size);
}

void lv_free(void* p) {
    free(p);
}
