/* VornMutex: the kernel's mutex (with priority inheritance) or its
 * recursive mutex. Acquire and release are for threads only. */
#pragma once

#include <vorn/core/base.h>
#include <vorn/core/thread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornMutexTypeNormal = 0,
    VornMutexTypeRecursive = 1,
} VornMutexType;

typedef struct VornMutex VornMutex;

/* Not from an interrupt. */
VornMutex* vorn_mutex_alloc(VornMutexType type);
/* Not from an interrupt; no event loop may wait on it. */
void vorn_mutex_free(VornMutex* mutex);

/* VornStatusErrorISR from an interrupt. Not taken in time:
 * VornStatusErrorTimeout, or VornStatusErrorResource when `timeout` is 0. A
 * normal mutex is not granted again to its holder. */
VornStatus vorn_mutex_acquire(VornMutex* mutex, VornWait timeout);
/* VornStatusErrorISR from an interrupt; VornStatusErrorResource when the
 * caller does not hold it. */
VornStatus vorn_mutex_release(VornMutex* mutex);

/* The holder or NULL; also from an interrupt. */
VornThreadId vorn_mutex_get_owner(VornMutex* mutex);

#ifdef __cplusplus
}
#endif
