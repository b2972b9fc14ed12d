/*
 * Models a serial line between a simulated device and its peer on the simulated clock. Bytes from
 * the peer queue in on_wire with their end times; one host event at a time runs arrival_isr for
 * the front one, which samples it at the device's rate, stores it in rx_fifo and calls the device.
 * Bytes from the device go straight to the peer's callback, with their end times passed as
 * numbers. A plain mutex guards the state, and callbacks run after it is released. While the
 * device is disabled or its rate is 0, data is dropped in both directions.
 */
#include <sim/uart_line.h>

#include <kernel/kernel_host.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

constexpr uint32_t kPeerDefaultBaud = 115200;
constexpr uint32_t kDetectMinBaud = 10;
constexpr uint32_t kDetectMaxBaud = 20000000;
constexpr uint64_t kNsPerSecond = 1000000000u;

// A character on its way to the device. It keeps the sender's rate from the moment of sending, so
// a later uart_line_peer_set_baud does not alter characters already queued. end_ns is an absolute
// time on the host clock.
struct Arrival {
    uint8_t byte;
    uint8_t errors;
    uint32_t baud;
    uint64_t end_ns;
};

// Adding half the divisor rounds the length of a character to the nearest nanosecond instead of
// down. The rate must not be 0: writes test for it, and uart_line_peer_set_baud refuses it.
uint64_t byte_ns(uint32_t baud) {
    return (UART_LINE_FRAME_BITS * kNsPerSecond + baud / 2) / baud;
}

/* The level of bit `k` of a character on the wire: start bit, eight data
 * bits from the lowest, then stop bit and idle line. */
bool wire_level(uint8_t byte, uint64_t k) {
    if(k == 0) {
        return false;
    }
    if(k <= 8) {
        return (byte >> (k - 1)) & 1u;
    }
    return true;
}

/* What a receiver at `receiver` baud makes of `byte` sent at `sender` baud:
 * it samples bit j in its middle, (j + 0.5) of its own bit times after the
 * falling edge of the start bit. */
uint8_t sample(uint8_t byte, uint32_t sender, uint32_t receiver, bool* frame_error) {
    // The sender's bit number at the sampling moment, with both sides of the fraction doubled to
    // stay in whole numbers. At equal rates it yields j. With a sender at 115200 and a receiver at
    // 57600 it yields 2j + 1, so 0x55 is read from its bits 3, 5 and 7 on the wire and then from
    // the idle line: 0xFF, with no frame error.
    auto sender_bit = [&](uint64_t j) { return (2 * j + 1) * sender / (2 * static_cast<uint64_t>(receiver)); };
    uint8_t value = 0;
    for(uint64_t j = 1; j <= 8; j++) {
        if(wire_level(byte, sender_bit(j))) {
            value |= static_cast<uint8_t>(1u << (j - 1));
        }
    }
    *frame_error = !wire_level(byte, sender_bit(9));
    return value;
}

// Each mode needs certain edges in the character. Data bit 0 high ends the start bit; bit 1 low
// after it adds a second falling edge. So 0x41 suits both of the first two modes, 0x43 just the
// start-bit one.
bool fits_mode(UartLineAutoBaudMode mode, uint8_t byte) {
    switch(mode) {
    case UartLineAutoBaudModeStartBit:
        return (byte & 0x1u) == 0x1u;
    case UartLineAutoBaudModeFallingEdge:
        return (byte & 0x3u) == 0x1u;
    case UartLineAutoBaudMode0x7F:
        return byte == 0x7F;
    case UartLineAutoBaudMode0x55:
        return byte == 0x55;
    }
    return false;
}

} // namespace

struct UartLine {
    int32_t irq;
    bool paced;
    std::mutex lock;

    const UartLineDevice* device = nullptr;
    void* device_context = nullptr;
    bool enabled = false;
    uint32_t baud = 0;
    /* End times of the bytes written and not yet off the wire. */
    std::deque<uint64_t> tx_unfinished;
    // End of the last character written in paced mode. It may lie in the past, so a write starts
    // from the later of this and the present.
    uint64_t tx_wire_free_ns = 0;
    std::deque<uint8_t> rx_fifo;
    uint8_t errors = 0;
    UartLineAutoBaudMode auto_baud_mode = UartLineAutoBaudModeStartBit;
    UartLineAutoBaudState auto_baud = UartLineAutoBaudIdle;

    const UartLinePeer* peer = nullptr;
    void* peer_context = nullptr;
    uint32_t peer_baud = kPeerDefaultBaud;
    std::deque<Arrival> on_wire;
    uint64_t peer_wire_free_ns = 0;
    bool event_pending = false;
    // Meaningful only while event_pending is true.
    uint64_t event_id = 0;
};

namespace {

// End times are appended in rising order, so the search can stop at the first one still ahead. A
// character that ends exactly at `now` counts as finished.
void purge_finished(UartLine* line, uint64_t now) {
    while(!line->tx_unfinished.empty() && line->tx_unfinished.front() <= now) {
        line->tx_unfinished.pop_front();
    }
}

void arrival_isr(void* context);

// Only the front character gets an event; arrival_isr calls this again for the one after it. A
// pending event stays as it is, because new characters join at the back. Call with the lock held.
void schedule_next_locked(UartLine* line) {
    if(!line->event_pending && !line->on_wire.empty()) {
        line->event_pending = true;
        line->event_id = kernel_host_event_schedule(line->on_wire.front().end_ns, line->irq, arrival_isr, line);
    }
}

void cancel_locked(UartLine* line) {
    if(line->event_pending) {
        kernel_host_event_cancel(line->event_id);
        line->event_pending = false;
    }
    line->on_wire.clear();
}

/* Receives one character; true when the device is to hear about it. Sets
 * `*measured` when a detection measured a rate. */
bool receive_locked(UartLine* line, const Arrival& arrival, uint32_t* measured) {
    // Such a character is lost without an error flag. The test stands before the detection, so a
    // running detection is neither finished nor failed by it.
    if(!line->enabled || line->baud == 0) {
        return false;
    }
    uint8_t value = arrival.byte;
    uint8_t errors = arrival.errors;
    bool sampled = true;
    if(line->auto_baud == UartLineAutoBaudRunning) {
        if(fits_mode(line->auto_baud_mode, arrival.byte) && arrival.baud >= kDetectMinBaud &&
           arrival.baud <= kDetectMaxBaud) {
            line->auto_baud = UartLineAutoBaudDone;
            *measured = arrival.baud;
            // The measured rate is the sender's own, so the byte is taken as sent. After a failed
            // detection it is still sampled, at the device's present rate.
            sampled = false;
        } else {
            line->auto_baud = UartLineAutoBaudFailed;
        }
    }
    if(sampled) {
        bool frame_error = false;
        value = sample(arrival.byte, arrival.baud, line->baud, &frame_error);
        if(frame_error) {
            errors |= UartLineErrorFrame;
        }
    }
    // When the FIFO is full the new character is lost and the older ones stay. The result is still
    // true, so the device is called and can find the overrun flag.
    if(line->rx_fifo.size() >= UART_LINE_FIFO_DEPTH) {
        errors |= UartLineErrorOverrun;
    } else {
        line->rx_fifo.push_back(value);
    }
    line->errors |= errors;
    return true;
}

void notify_baud(const UartLinePeer* peer, void* context, uint32_t baud) {
    if(peer && peer->device_baud) {
        peer->device_baud(context, baud);
    }
}

/* Interrupt context: the character at the front of the wire has arrived. */
void arrival_isr(void* context) {
    UartLine* line = static_cast<UartLine*>(context);
    bool notify = false;
    uint32_t measured = 0;
    const UartLineDevice* device;
    void* device_context;
    {
        std::lock_guard<std::mutex> guard(line->lock);
        // Must be cleared before schedule_next_locked below, which would otherwise take this event
        // for a pending one and leave the rest of the queue without any.
        line->event_pending = false;
        if(line->on_wire.empty()) {
            return;
        }
        Arrival arrival = line->on_wire.front();
        line->on_wire.pop_front();
        notify = receive_locked(line, arrival, &measured);
        schedule_next_locked(line);
        device = line->device;
        device_context = line->device_context;
    }
    // Zero can stand for "nothing measured" because a detected rate is at least kDetectMinBaud.
    // The device may replace the rate. The setter takes the lock itself, so it has to wait until
    // the guard is gone, and it runs before `received` so that the device finds the new rate
    // there.
    if(measured) {
        uint32_t baud = device && device->measured ? device->measured(device_context, measured) : measured;
        uart_line_device_set_baud(line, baud);
    }
    if(notify && device && device->received) {
        device->received(device_context);
    }
}

} // namespace

UartLine* uart_line_alloc(int32_t irq, bool paced) {
    UartLine* line = new UartLine;
    line->irq = irq;
    line->paced = paced;
    return line;
}

void uart_line_free(UartLine* line) {
    {
        // The inner scope makes the guard release the mutex before delete destroys it.
        std::lock_guard<std::mutex> guard(line->lock);
        cancel_locked(line);
    }
    delete line;
}

void uart_line_set_device(UartLine* line, const UartLineDevice* device, void* context) {
    std::lock_guard<std::mutex> guard(line->lock);
    line->device = device;
    line->device_context = context;
}

// Characters still on their way to the device are dropped along with their event. The device, the
// peer and the peer's rate stay, and the peer is not told that the device's rate became 0.
void uart_line_device_reset(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    cancel_locked(line);
    line->enabled = false;
    line->baud = 0;
    line->tx_unfinished.clear();
    line->tx_wire_free_ns = 0;
    line->rx_fifo.clear();
    line->errors = 0;
    line->auto_baud = UartLineAutoBaudIdle;
    line->peer_wire_free_ns = 0;
}

// Disabling keeps the rate and the characters on the wire. Those are dropped one by one as they
// arrive, unless the device is enabled again by then.
void uart_line_device_set_enabled(UartLine* line, bool enabled) {
    std::lock_guard<std::mutex> guard(line->lock);
    line->enabled = enabled;
    if(!enabled) {
        line->tx_unfinished.clear();
        line->rx_fifo.clear();
        line->errors = 0;
        line->auto_baud = UartLineAutoBaudIdle;
    }
}

void uart_line_device_set_baud(UartLine* line, uint32_t baud) {
    const UartLinePeer* peer;
    void* context;
    {
        std::lock_guard<std::mutex> guard(line->lock);
        // An unchanged rate ends here, so the peer hears of real changes only.
        if(line->baud == baud) {
            return;
        }
        line->baud = baud;
        peer = line->peer;
        context = line->peer_context;
    }
    notify_baud(peer, context, baud);
}

uint32_t uart_line_device_get_baud(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    return line->baud;
}

// The subtraction cannot go below 0, since uart_line_device_write aborts before more than
// UART_LINE_FIFO_DEPTH + 1 characters are unfinished.
size_t uart_line_device_tx_space(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    if(!line->paced || !line->enabled) {
        return SIZE_MAX;
    }
    purge_finished(line, kernel_host_time_ns());
    /* The FIFO and the shift register. */
    return UART_LINE_FIFO_DEPTH + 1 - line->tx_unfinished.size();
}

uint64_t uart_line_device_tx_space_ns(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    uint64_t now = kernel_host_time_ns();
    purge_finished(line, now);
    if(!line->paced || !line->enabled || line->tx_unfinished.size() <= UART_LINE_FIFO_DEPTH) {
        return now;
    }
    // With every place taken, the next one becomes free when the oldest character ends.
    return line->tx_unfinished.front();
}

void uart_line_device_write(UartLine* line, const uint8_t* data, size_t size) {
    uint64_t first_end = 0;
    uint64_t each = 0;
    uint32_t baud;
    const UartLinePeer* peer;
    void* context;
    {
        std::lock_guard<std::mutex> guard(line->lock);
        // The size test also protects `size - 1` further down, which would wrap round for 0.
        if(!line->enabled || line->baud == 0 || size == 0) {
            return;
        }
        uint64_t now = kernel_host_time_ns();
        baud = line->baud;
        if(line->paced) {
            purge_finished(line, now);
            if(line->tx_unfinished.size() + size > UART_LINE_FIFO_DEPTH + 1) {
                fprintf(stderr, "uart_line: %zu bytes written into a full transmit FIFO\n", size);
                abort();
            }
            each = byte_ns(baud);
            // Characters follow without a gap while the wire is busy. With now at 1000, the wire
            // free at 1050, each 100 and three bytes, the end times are 1150, 1250 and 1350, and
            // the wire is free again at 1350.
            uint64_t start = std::max(now, line->tx_wire_free_ns);
            first_end = start + each;
            for(size_t i = 0; i < size; i++) {
                line->tx_unfinished.push_back(first_end + i * each);
            }
            line->tx_wire_free_ns = first_end + (size - 1) * each;
        } else {
            first_end = now;
        }
        peer = line->peer;
        context = line->peer_context;
    }
    if(peer && peer->device_data) {
        peer->device_data(context, data, size, first_end, each, baud);
    }
}

bool uart_line_device_rx_available(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    return !line->rx_fifo.empty();
}

// An empty FIFO gives 0, the same as a received 0, so ask uart_line_device_rx_available first.
uint8_t uart_line_device_rx_read(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    if(line->rx_fifo.empty()) {
        return 0;
    }
    uint8_t byte = line->rx_fifo.front();
    line->rx_fifo.pop_front();
    return byte;
}

void uart_line_device_rx_flush(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    line->rx_fifo.clear();
}

uint8_t uart_line_device_get_errors(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    return line->errors;
}

// Flags gather over many characters; the bits given are cleared and the others stay.
void uart_line_device_clear_errors(UartLine* line, uint8_t errors) {
    std::lock_guard<std::mutex> guard(line->lock);
    line->errors = static_cast<uint8_t>(line->errors & ~errors);
}

// The next character that receive_locked accepts decides between done and failed, so each start
// covers one character.
void uart_line_device_auto_baud_start(UartLine* line, UartLineAutoBaudMode mode) {
    std::lock_guard<std::mutex> guard(line->lock);
    line->auto_baud_mode = mode;
    line->auto_baud = UartLineAutoBaudRunning;
}

UartLineAutoBaudState uart_line_device_auto_baud_get_state(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    return line->auto_baud;
}

uint64_t uart_line_next_arrival_ns(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    return line->on_wire.empty() ? UINT64_MAX : line->on_wire.front().end_ns;
}

// The device's present rate is not reported on attaching; device_baud is called at the next
// change.
void uart_line_attach_peer(UartLine* line, const UartLinePeer* peer, void* context) {
    std::lock_guard<std::mutex> guard(line->lock);
    if(line->peer) {
        fprintf(stderr, "uart_line: a peer is attached already\n");
        abort();
    }
    line->peer = peer;
    line->peer_context = context;
}

// Characters sent but not yet arrived are lost with the peer, while those already in rx_fifo stay
// readable.
void uart_line_detach_peer(UartLine* line) {
    std::lock_guard<std::mutex> guard(line->lock);
    cancel_locked(line);
    line->peer = nullptr;
    line->peer_context = nullptr;
}

void uart_line_peer_set_baud(UartLine* line, uint32_t baud) {
    std::lock_guard<std::mutex> guard(line->lock);
    if(baud == 0) {
        fprintf(stderr, "uart_line: a peer rate of 0\n");
        abort();
    }
    line->peer_baud = baud;
}

static uint64_t uart_line_peer_put(UartLine* line, const uint8_t* data, size_t size, uint8_t errors) {
    std::lock_guard<std::mutex> guard(line->lock);
    uint64_t each = byte_ns(line->peer_baud);
    // New characters queue behind those already on the wire. The result is the end of the last
    // one; for size 0 it is the moment the wire is free.
    uint64_t end = std::max(kernel_host_time_ns(), line->peer_wire_free_ns);
    for(size_t i = 0; i < size; i++) {
        end += each;
        line->on_wire.push_back(Arrival{data[i], errors, line->peer_baud, end});
    }
    line->peer_wire_free_ns = end;
    schedule_next_locked(line);
    return end;
}

uint64_t uart_line_peer_send(UartLine* line, const uint8_t* data, size_t size) {
    return uart_line_peer_put(line, data, size, 0);
}

uint64_t uart_line_peer_send_with_errors(UartLine* line, uint8_t byte, uint8_t errors) {
    // Overrun is masked out because receive_locked sets it by itself when the FIFO is full.
    return uart_line_peer_put(line, &byte, 1, static_cast<uint8_t>(errors & ~UartLineErrorOverrun));
}
