/*
 * Wraps a statically created kernel semaphore in a heap object that an event loop can also watch.
 * Acquire and release choose the interrupt or the task form of the kernel call, and after a
 * success they notify the event loop link: a take reports new space, a give reports a new count.
 * The contract at the end gives the event loop that same link and the present level, worked out
 * from the kernel's count and the stored maximum.
 */
#include <vorn/core/semaphore.h>

#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/event_loop_link.h>

struct VornSemaphore {
    KernelSemaphore container;
    VornEventLoopLink event_loop_link;
    // Kept beside the kernel object because the free space is computed from it.
    uint32_t max_count;
};

VornSemaphore* vorn_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    vorn_check(!kernel_in_isr());
    vorn_check(max_count > 0);
    vorn_check(initial_count <= max_count);

    VornSemaphore* semaphore = static_cast<VornSemaphore*>(calloc(1, sizeof(VornSemaphore)));
    vorn_check(
        kernel_semaphore_create_static(&semaphore->container, max_count, initial_count) == &semaphore->container
    );
    semaphore->max_count = max_count;
    return semaphore;
}

void vorn_semaphore_free(VornSemaphore* semaphore) {
    vorn_check(!kernel_in_isr());
    vorn_check(semaphore);
    // Both link items must be empty, because the link lies inside the memory freed below.
    vorn_check(semaphore->event_loop_link.item_in == NULL);
    vorn_check(semaphore->event_loop_link.item_out == NULL);
    free(semaphore);
}

VornStatus vorn_semaphore_acquire(VornSemaphore* semaphore, VornWait timeout) {
    vorn_check(semaphore);
    if(kernel_in_isr()) {
        // An interrupt cannot block, so a nonzero wait is refused before the count is touched.
        if(timeout != 0) {
            return VornStatusErrorParameter;
        }
        bool woken = false;
        if(!kernel_semaphore_take_from_isr(&semaphore->container, &woken)) {
            return VornStatusErrorResource;
        }
        kernel_yield_from_isr(woken);
    } else if(!kernel_semaphore_take(&semaphore->container, timeout)) {
        // Without a wait the failure means no count was free; with one, the time ran out.
        return timeout ? VornStatusErrorTimeout : VornStatusErrorResource;
    }
    vorn_event_loop_link_notify(&semaphore->event_loop_link, VornEventLoopEventOut);
    return VornStatusOk;
}

VornStatus vorn_semaphore_release(VornSemaphore* semaphore) {
    vorn_check(semaphore);
    if(kernel_in_isr()) {
        bool woken = false;
        // A give fails once the count stands at its maximum, and then no event is sent.
        if(!kernel_semaphore_give_from_isr(&semaphore->container, &woken)) {
            return VornStatusErrorResource;
        }
        kernel_yield_from_isr(woken);
    } else if(!kernel_semaphore_give(&semaphore->container)) {
        return VornStatusErrorResource;
    }
    vorn_event_loop_link_notify(&semaphore->event_loop_link, VornEventLoopEventIn);
    return VornStatusOk;
}

uint32_t vorn_semaphore_get_count(VornSemaphore* semaphore) {
    vorn_check(semaphore);
    return kernel_semaphore_get_count(&semaphore->container);
}

uint32_t vorn_semaphore_get_space(VornSemaphore* semaphore) {
    vorn_assert(semaphore);
    // With max_count 3 and a count of 1 the space is 2, and both event levels below are true.
    return semaphore->max_count - kernel_semaphore_get_count(&semaphore->container);
}

static VornEventLoopLink* vorn_semaphore_event_loop_get_link(VornEventLoopObject* object) {
    vorn_assert(object);
    return &static_cast<VornSemaphore*>(object)->event_loop_link;
}

static bool vorn_semaphore_event_loop_get_level(VornEventLoopObject* object, VornEventLoopEvent event) {
    vorn_assert(object);
    VornSemaphore* semaphore = static_cast<VornSemaphore*>(object);
    if(event == VornEventLoopEventIn) {
        return vorn_semaphore_get_count(semaphore) > 0;
    } else if(event == VornEventLoopEventOut) {
        return vorn_semaphore_get_space(semaphore) > 0;
    }
    vorn_crash();
}

const VornEventLoopContract vorn_semaphore_event_loop_contract = {
    .get_link = vorn_semaphore_event_loop_get_link,
    .get_level = vorn_semaphore_event_loop_get_level,
};
