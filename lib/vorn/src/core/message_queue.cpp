#include <vorn/core/message_queue.h>

#include <stdint.h>
#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/event_loop_link.h>
#include <vorn/core/kernel.h>

/* The message storage follows the object in the same allocation. */
struct VornMessageQueue {
    KernelQueue container;
    VornEventLoopLink event_loop_link;
};

VornMessageQueue* vorn_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(msg_count > 0);
    vorn_check(msg_size > 0);
    vorn_check(msg_size <= (SIZE_MAX - sizeof(VornMessageQueue)) / msg_count);

    size_t storage_size = static_cast<size_t>(msg_count) * msg_size;
    VornMessageQueue* queue = static_cast<VornMessageQueue*>(calloc(1, sizeof(VornMessageQueue) + storage_size));
    uint8_t* storage = reinterpret_cast<uint8_t*>(queue) + sizeof(VornMessageQueue);
    vorn_check(kernel_queue_create_static(&queue->container, msg_count, msg_size, storage) == &queue->container);
    return queue;
}

void vorn_message_queue_free(VornMessageQueue* queue) {
    vorn_check(!vorn_kernel_is_irq_or_masked());
    vorn_check(queue);
    vorn_check(queue->event_loop_link.item_in == NULL);
    vorn_check(queue->event_loop_link.item_out == NULL);
    free(queue);
}

/* Put and get share the status rules; `Message` is the constness of msg. */
template <typename Message>
static VornStatus vorn_message_queue_transfer(
    VornMessageQueue* queue,
    Message* msg,
    VornWait timeout,
    bool (*from_isr)(KernelQueue*, Message*, bool*),
    bool (*from_thread)(KernelQueue*, Message*, KernelTick),
    VornEventLoopEvent event
) {
    vorn_check(queue);
    if(!msg) {
        return VornStatusErrorParameter;
    }
    if(vorn_kernel_is_irq_or_masked()) {
        if(timeout != 0) {
            return VornStatusErrorParameter;
        }
        bool woken = false;
        if(!from_isr(&queue->container, msg, &woken)) {
            return VornStatusErrorResource;
        }
        kernel_yield_from_isr(woken);
    } else if(!from_thread(&queue->container, msg, timeout)) {
        return timeout ? VornStatusErrorTimeout : VornStatusErrorResource;
    }
    vorn_event_loop_link_notify(&queue->event_loop_link, event);
    return VornStatusOk;
}

VornStatus vorn_message_queue_put(VornMessageQueue* queue, const void* msg, VornWait timeout) {
    return vorn_message_queue_transfer(
        queue, msg, timeout, kernel_queue_send_from_isr, kernel_queue_send, VornEventLoopEventIn
    );
}

VornStatus vorn_message_queue_get(VornMessageQueue* queue, void* msg, VornWait timeout) {
    return vorn_message_queue_transfer(
        queue, msg, timeout, kernel_queue_receive_from_isr, kernel_queue_receive, VornEventLoopEventOut
    );
}

uint32_t vorn_message_queue_get_count(VornMessageQueue* queue) {
    vorn_check(queue);
    return kernel_queue_messages_waiting(&queue->container);
}

uint32_t vorn_message_queue_get_space(VornMessageQueue* queue) {
    vorn_check(queue);
    return kernel_queue_spaces_available(&queue->container);
}

static VornEventLoopLink* vorn_message_queue_event_loop_get_link(VornEventLoopObject* object) {
    vorn_assert(object);
    return &static_cast<VornMessageQueue*>(object)->event_loop_link;
}

static bool vorn_message_queue_event_loop_get_level(VornEventLoopObject* object, VornEventLoopEvent event) {
    vorn_assert(object);
    VornMessageQueue* queue = static_cast<VornMessageQueue*>(object);
    if(event == VornEventLoopEventIn) {
        return vorn_message_queue_get_count(queue) > 0;
    } else if(event == VornEventLoopEventOut) {
        return vorn_message_queue_get_space(queue) > 0;
    }
    vorn_crash();
}

const VornEventLoopContract vorn_message_queue_event_loop_contract = {
    .get_link = vorn_message_queue_event_loop_get_link,
    .get_level = vorn_message_queue_event_loop_get_level,
};
