/* Stream buffers: a byte ring for one writer and one reader. One slot stays
 * free so that head == tail means empty. */
#include "kernel_internal.h"

using namespace kernel;

namespace {

// Ring slots, one more than the usable size. All index arithmetic wraps at this value, not at
// size.
uint32_t capacity(const KernelStreamBuffer* buffer) {
    return buffer->size + 1;
}

size_t available(const KernelStreamBuffer* buffer) {
    // Adding the capacity first keeps the unsigned subtraction from going below zero: with
    // capacity 8, tail 2 and head 6 it gives (2 + 8 - 6) % 8 = 4 bytes.
    return (buffer->tail + capacity(buffer) - buffer->head) % capacity(buffer);
}

size_t space(const KernelStreamBuffer* buffer) {
    return buffer->size - available(buffer);
}

// Runs with interrupts masked and writes only what fits. The flag is or-ed into, so callers must
// start it at false.
size_t write_locked(KernelStreamBuffer* buffer, const void* data, size_t length, bool* switch_needed) {
    size_t count = length < space(buffer) ? length : space(buffer);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for(size_t i = 0; i < count; i++) {
        buffer->storage[buffer->tail] = bytes[i];
        buffer->tail = (buffer->tail + 1) % capacity(buffer);
    }
    // With a trigger level of 4 and 2 bytes stored, writing 1 byte leaves a blocked reader asleep
    // and writing 2 wakes it.
    if(count > 0 && available(buffer) >= buffer->trigger_level) {
        *switch_needed |= wake_first(&buffer->waiters.receivers);
    }
    return count;
}

size_t read_locked(KernelStreamBuffer* buffer, void* data, size_t length, bool* switch_needed) {
    size_t count = length < available(buffer) ? length : available(buffer);
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for(size_t i = 0; i < count; i++) {
        bytes[i] = buffer->storage[buffer->head];
        buffer->head = (buffer->head + 1) % capacity(buffer);
    }
    // Any freed byte wakes the first sender, even if its whole message does not fit yet; it then
    // tests again in wait_until and goes back to waiting.
    if(count > 0) {
        *switch_needed |= wake_first(&buffer->waiters.senders);
    }
    return count;
}

} // namespace

KernelStreamBuffer* kernel_stream_buffer_create_static(
    KernelStreamBuffer* buffer, uint32_t size, uint32_t trigger_level, uint8_t* storage
) {
    if(buffer == nullptr || size == 0 || storage == nullptr || trigger_level > size) {
        return nullptr;
    }
    waiters_init(&buffer->waiters);
    buffer->storage = storage;
    buffer->size = size;
    buffer->trigger_level = trigger_level == 0 ? 1 : trigger_level;
    buffer->head = 0;
    buffer->tail = 0;
    return buffer;
}

size_t kernel_stream_buffer_send(KernelStreamBuffer* buffer, const void* data, size_t length, KernelTick timeout) {
    size_t written = 0;
    bool room = wait_until(
        &buffer->waiters.senders,
        timeout,
        [&] { return space(buffer) >= length; },
        [&] {
            bool switch_needed = false;
            written = write_locked(buffer, data, length, &switch_needed);
            if(switch_needed) {
                yield_from_api();
            }
        }
    );
    if(!room) {
        /* Out of time: write what fits. */
        kernel_critical_enter();
        bool switch_needed = false;
        written = write_locked(buffer, data, length, &switch_needed);
        if(switch_needed) {
            yield_from_api();
        }
        kernel_critical_exit();
    }
    return written;
}

// Does not wait for room: it writes what fits at once, and the caller compares the result with
// length to find a short write.
size_t kernel_stream_buffer_send_from_isr(KernelStreamBuffer* buffer, const void* data, size_t length, bool* woken) {
    uint32_t mask = kernel_port_set_mask();
    bool switch_needed = false;
    size_t written = write_locked(buffer, data, length, &switch_needed);
    if(switch_needed && woken != nullptr) {
        *woken = true;
    }
    kernel_port_restore_mask(mask);
    return written;
}

size_t kernel_stream_buffer_receive(KernelStreamBuffer* buffer, void* data, size_t length, KernelTick timeout) {
    size_t read = 0;
    auto take = [&] {
        bool switch_needed = false;
        read = read_locked(buffer, data, length, &switch_needed);
        if(switch_needed) {
            yield_from_api();
        }
    };
    /* A blocked reader is woken at the trigger level; on timeout it takes
     * whatever arrived below it. */
    if(!wait_until(
           &buffer->waiters.receivers, timeout, [&] { return available(buffer) > 0; }, take
       )) {
        kernel_critical_enter();
        take();
        kernel_critical_exit();
    }
    return read;
}

size_t kernel_stream_buffer_receive_from_isr(KernelStreamBuffer* buffer, void* data, size_t length, bool* woken) {
    uint32_t mask = kernel_port_set_mask();
    bool switch_needed = false;
    size_t read = read_locked(buffer, data, length, &switch_needed);
    if(switch_needed && woken != nullptr) {
        *woken = true;
    }
    kernel_port_restore_mask(mask);
    return read;
}

size_t kernel_stream_buffer_bytes_available(const KernelStreamBuffer* buffer) {
    return available(buffer);
}

size_t kernel_stream_buffer_spaces_available(const KernelStreamBuffer* buffer) {
    return space(buffer);
}

// Refuses while a task is blocked on either side and then leaves the data untouched. On success,
// equal indexes mark the ring empty.
bool kernel_stream_buffer_reset(KernelStreamBuffer* buffer) {
    kernel_critical_enter();
    bool idle = list_empty(&buffer->waiters.senders) && list_empty(&buffer->waiters.receivers);
    if(idle) {
        buffer->head = 0;
        buffer->tail = 0;
    }
    kernel_critical_exit();
    return idle;
}
