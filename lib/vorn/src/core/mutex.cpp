/*
 * Wraps a kernel mutex together with an event loop link, so that each successful acquire or
 * release also notifies that link. Acquire and release answer a call from an interrupt with an
 * error status, whereas alloc and free check against it.
 */
#include <vorn/core/mutex.h>

#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/event_loop_link.h>

struct VornMutex {
    // Embedded storage for the kernel object, so one allocation holds everything and the created
    // handle must equal this address.
    KernelMutex container;
    VornEventLoopLink event_loop_link;
};

VornMutex* vorn_mutex_alloc(VornMutexType type) {
    vorn_check(!kernel_in_isr());

    bool recursive = false;
    if(type == VornMutexTypeNormal) {
        recursive = false;
    } else if(type == VornMutexTypeRecursive) {
        recursive = true;
    } else {
        vorn_crash();
    }

    VornMutex* mutex = static_cast<VornMutex*>(calloc(1, sizeof(VornMutex)));
    vorn_check(kernel_mutex_create_static(&mutex->container, recursive) == &mutex->container);
    return mutex;
}

void vorn_mutex_free(VornMutex* mutex) {
    vorn_check(!kernel_in_isr());
    vorn_check(mutex);
    // The link must be empty in both directions before its memory goes.
    vorn_check(mutex->event_loop_link.item_in == NULL);
    vorn_check(mutex->event_loop_link.item_out == NULL);
    free(mutex);
}

VornStatus vorn_mutex_acquire(VornMutex* mutex, VornWait timeout) {
    vorn_check(mutex);
    if(kernel_in_isr()) {
        return VornStatusErrorISR;
    }
    if(!kernel_mutex_take(&mutex->container, timeout)) {
        // With a zero timeout nothing was waited for, so failure means the mutex is taken, not
        // that time ran out.
        return timeout ? VornStatusErrorTimeout : VornStatusErrorResource;
    }
    vorn_event_loop_link_notify(&mutex->event_loop_link, VornEventLoopEventOut);
    return VornStatusOk;
}

VornStatus vorn_mutex_release(VornMutex* mutex) {
    vorn_check(mutex);
    if(kernel_in_isr()) {
        return VornStatusErrorISR;
    }
    if(!kernel_mutex_give(&mutex->container)) {
        return VornStatusErrorResource;
    }
    vorn_event_loop_link_notify(&mutex->event_loop_link, VornEventLoopEventIn);
    return VornStatusOk;
}

VornThreadId vorn_mutex_get_owner(VornMutex* mutex) {
    vorn_check(mutex);
    return kernel_mutex_get_holder(&mutex->container);
}
