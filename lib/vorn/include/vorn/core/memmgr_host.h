/* Host builds only: the names the build gives the system heap's calls (see
 * core/memmgr.h), for code outside the system's libraries (tests) that works
 * with the system's memory. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* vorn_host_malloc(size_t size);
void* vorn_host_calloc(size_t count, size_t size);
void* vorn_host_realloc(void* ptr, size_t size);
void vorn_host_free(void* ptr);
char* vorn_host_strdup(const char* s);

#ifdef __cplusplus
}
#endif
