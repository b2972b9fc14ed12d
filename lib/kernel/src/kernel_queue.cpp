/* Message queues: fixed-size items copied in and out, oldest first. */
#include <string.h>

#include "kernel_internal.h"

using namespace kernel;

namespace {

// The caller must have checked that count is below length. The free slot follows the newest item
// and wraps: with length 4, head 3 and count 2 it is (3 + 2) % 4 = 1.
void copy_in(KernelQueue* queue, const void* item) {
    uint32_t slot = (queue->head + queue->count) % queue->length;
    memcpy(queue->storage + static_cast<size_t>(slot) * queue->item_size, item, queue->item_size);
    queue->count++;
}

// Needs at least one item. Without remove, head and count stay as they are and the next read
// returns the same item.
void copy_out(KernelQueue* queue, void* item, bool remove) {
    memcpy(item, queue->storage + static_cast<size_t>(queue->head) * queue->item_size, queue->item_size);
    if(remove) {
        queue->head = (queue->head + 1) % queue->length;
        queue->count--;
    }
}

} // namespace

KernelQueue* kernel_queue_create_static(KernelQueue* queue, uint32_t length, uint32_t item_size, uint8_t* storage) {
    if(queue == nullptr || length == 0 || item_size == 0 || storage == nullptr) {
        return nullptr;
    }
    waiters_init(&queue->waiters);
    // The queue keeps this pointer, so the caller's block must hold length * item_size bytes and
    // outlive the queue.
    queue->storage = storage;
    queue->length = length;
    queue->item_size = item_size;
    queue->count = 0;
    queue->head = 0;
    return queue;
}

bool kernel_queue_send(KernelQueue* queue, const void* item, KernelTick timeout) {
    return wait_until(
        &queue->waiters.senders,
        timeout,
        [&] { return queue->count < queue->length; },
        [&] {
            copy_in(queue, item);
            if(wake_first(&queue->waiters.receivers)) {
                yield_from_api();
            }
        }
    );
}

// Never blocks: a full queue returns false with nothing copied. The woken flag is raised but never
// lowered, so the caller sets it to false first and can share it among several calls.
bool kernel_queue_send_from_isr(KernelQueue* queue, const void* item, bool* woken) {
    uint32_t mask = kernel_port_set_mask();
    bool sent = queue->count < queue->length;
    if(sent) {
        copy_in(queue, item);
        if(wake_first(&queue->waiters.receivers) && woken != nullptr) {
            *woken = true;
        }
    }
    kernel_port_restore_mask(mask);
    return sent;
}

bool kernel_queue_receive(KernelQueue* queue, void* item, KernelTick timeout) {
    return wait_until(
        &queue->waiters.receivers,
        timeout,
        [&] { return queue->count > 0; },
        [&] {
            copy_out(queue, item, true);
            if(wake_first(&queue->waiters.senders)) {
                yield_from_api();
            }
        }
    );
}

bool kernel_queue_receive_from_isr(KernelQueue* queue, void* item, bool* woken) {
    uint32_t mask = kernel_port_set_mask();
    bool received = queue->count > 0;
    if(received) {
        copy_out(queue, item, true);
        if(wake_first(&queue->waiters.senders) && woken != nullptr) {
            *woken = true;
        }
    }
    kernel_port_restore_mask(mask);
    return received;
}

bool kernel_queue_peek(KernelQueue* queue, void* item, KernelTick timeout) {
    return wait_until(
        &queue->waiters.receivers,
        timeout,
        [&] { return queue->count > 0; },
        [&] {
            copy_out(queue, item, false);
            /* The item is still there for the next receiver. */
            if(wake_first(&queue->waiters.receivers)) {
                yield_from_api();
            }
        }
    );
}

uint32_t kernel_queue_messages_waiting(const KernelQueue* queue) {
    return queue->count;
}

uint32_t kernel_queue_spaces_available(const KernelQueue* queue) {
    return queue->length - queue->count;
}

// Only the indexes are reset; the old bytes stay in storage until overwritten. Receivers are not
// woken, as there is still nothing to read.
void kernel_queue_reset(KernelQueue* queue) {
    kernel_critical_enter();
    queue->count = 0;
    queue->head = 0;
    if(wake_first(&queue->waiters.senders)) {
        yield_from_api();
    }
    kernel_critical_exit();
}
