/*
 * Wraps a kernel stream buffer so that tasks, interrupts and an event loop can share one byte
 * stream. Object and storage come from a single allocation, so one free releases both. Send and
 * receive return how many bytes were moved, which may be fewer than asked, and notify the event
 * loop link when the other side has something to do. The contract at the end lets the event loop
 * find that link and ask for the present level.
 */
#include <vorn/core/stream_buffer.h>

#include <stdint.h>
#include <stdlib.h>

#include <kernel/kernel.h>

#include <vorn/core/check.h>
#include <vorn/core/event_loop_link.h>

/* The byte storage (size + 1 bytes) follows the object in the same
 * allocation. */
struct VornStreamBuffer {
    KernelStreamBuffer container;
    VornEventLoopLink event_loop_link;
    // Kept for send, which compares it with the bytes available before it notifies the event loop.
    size_t trigger_level;
};

VornStreamBuffer* vorn_stream_buffer_alloc(size_t size, size_t trigger_level) {
    vorn_check(size > 0);
    // Keeps size + 1, the storage length, within 32 bits and the casts below free of loss; the
    // trigger level is bounded by size in turn.
    vorn_check(size < UINT32_MAX);
    vorn_check(trigger_level <= size);

    VornStreamBuffer* stream_buffer = static_cast<VornStreamBuffer*>(calloc(1, sizeof(VornStreamBuffer) + size + 1));
    uint8_t* storage = reinterpret_cast<uint8_t*>(stream_buffer) + sizeof(VornStreamBuffer);
    vorn_check(
        kernel_stream_buffer_create_static(
            &stream_buffer->container, static_cast<uint32_t>(size), static_cast<uint32_t>(trigger_level), storage
        ) == &stream_buffer->container
    );
    stream_buffer->trigger_level = trigger_level;
    return stream_buffer;
}

void vorn_stream_buffer_free(VornStreamBuffer* stream_buffer) {
    vorn_check(stream_buffer);
    // The link is part of the freed block, so no event loop item may still be attached to it.
    vorn_check(stream_buffer->event_loop_link.item_in == NULL);
    vorn_check(stream_buffer->event_loop_link.item_out == NULL);
    free(stream_buffer);
}

size_t vorn_stream_buffer_send(VornStreamBuffer* stream_buffer, const void* data, size_t length, VornWait timeout) {
    vorn_check(stream_buffer);
    size_t written;
    if(kernel_in_isr()) {
        bool woken = false;
        written = kernel_stream_buffer_send_from_isr(&stream_buffer->container, data, length, &woken);
        kernel_yield_from_isr(woken);
    } else {
        written = kernel_stream_buffer_send(&stream_buffer->container, data, length, timeout);
    }
    /* An event loop waiting for input is woken at the same threshold as a
     * blocked reader. */
    if(written > 0 && kernel_stream_buffer_bytes_available(&stream_buffer->container) >= stream_buffer->trigger_level) {
        vorn_event_loop_link_notify(&stream_buffer->event_loop_link, VornEventLoopEventIn);
    }
    return written;
}

size_t vorn_stream_buffer_receive(VornStreamBuffer* stream_buffer, void* data, size_t length, VornWait timeout) {
    vorn_check(stream_buffer);
    size_t read;
    if(kernel_in_isr()) {
        bool woken = false;
        read = kernel_stream_buffer_receive_from_isr(&stream_buffer->container, data, length, &woken);
        kernel_yield_from_isr(woken);
    } else {
        read = kernel_stream_buffer_receive(&stream_buffer->container, data, length, timeout);
    }
    // Nothing read means no space was gained, so an empty result or a timeout sends no event.
    if(read > 0) {
        vorn_event_loop_link_notify(&stream_buffer->event_loop_link, VornEventLoopEventOut);
    }
    return read;
}

size_t vorn_stream_buffer_bytes_available(VornStreamBuffer* stream_buffer) {
    vorn_check(stream_buffer);
    return kernel_stream_buffer_bytes_available(&stream_buffer->container);
}

static VornEventLoopLink* vorn_stream_buffer_event_loop_get_link(VornEventLoopObject* object) {
    vorn_assert(object);
    return &static_cast<VornStreamBuffer*>(object)->event_loop_link;
}

static bool vorn_stream_buffer_event_loop_get_level(VornEventLoopObject* object, VornEventLoopEvent event) {
    vorn_assert(object);
    VornStreamBuffer* stream_buffer = static_cast<VornStreamBuffer*>(object);
    if(event == VornEventLoopEventIn) {
        // One pending byte is enough for this level; the trigger level only holds back the
        // notification in send.
        return kernel_stream_buffer_bytes_available(&stream_buffer->container) > 0;
    } else if(event == VornEventLoopEventOut) {
        return kernel_stream_buffer_spaces_available(&stream_buffer->container) > 0;
    }
    vorn_crash();
}

const VornEventLoopContract vorn_stream_buffer_event_loop_contract = {
    .get_link = vorn_stream_buffer_event_loop_get_link,
    .get_level = vorn_stream_buffer_event_loop_get_level,
};
