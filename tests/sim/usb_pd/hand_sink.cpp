/*
 * Drives the simulated UCPD1 port directly through the HAL and records what its interrupt reports.
 * start() must come first: it brings the port up and installs isr(); listen() then picks the line
 * and arms reception into the shared buffer. Messages leave through send() or as the
 * acknowledgements isr() makes, and both go through transmit(), which holds the bytes for the DMA.
 * isr() appends to events, which with() and messages() filter afterwards.
 */
#include "hand_sink.h"

#include <gtest/gtest.h>
#include <kernel/kernel_host.h>

#include <algorithm>

#include <vorn_hal_dma.h>
#include <vorn_hal_interrupt.h>

void HandSink::start() {
    uint32_t rx_channel = 0;
    uint32_t tx_channel = 0;
    ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&rx_channel));
    ASSERT_TRUE(vorn_hal_dma_allocate_gpdma_channel(&tx_channel));
    VornHalUcpdConfig config = {};
    config.kernel_clock_prescaler = 1;
    config.transition_window = 9;
    config.interframe_gap = 14;
    config.half_bit_clock_divider = 13;
    config.rx_ordered_sets = (1u << VornHalUcpdOrderedSetSop) | (1u << VornHalUcpdOrderedSetHardReset);
    config.rx_dma = true;
    config.tx_dma = true;
    // Configuration has to come before the port is enabled; the simulation stops the program on
    // the opposite order.
    vorn_hal_ucpd_configure(&config);
    vorn_hal_ucpd_dma_setup(rx_channel, tx_channel);
    vorn_hal_ucpd_disable_dead_battery();
    vorn_hal_ucpd_set_enabled(true);
    vorn_hal_ucpd_set_cc_enabled(true, true);
    vorn_hal_ucpd_set_sink(1);
    vorn_hal_ucpd_set_interrupt_mask(kMask);
    vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdUCPD1, VornHalInterruptPriorityHighest, isr, this);
}

void HandSink::listen(uint8_t line, size_t size) {
    rx_size = size;
    vorn_hal_ucpd_select_phy_line(line);
    vorn_hal_ucpd_dma_rx_start(buffer, rx_size);
    vorn_hal_ucpd_set_receiver_enabled(true);
}

void HandSink::transmit(const std::vector<uint8_t>& bytes) {
    // The DMA reads the bytes after this call returns and both callers pass a local vector, so a
    // member keeps them alive.
    tx_bytes = bytes;
    vorn_hal_ucpd_transmit(VORN_HAL_UCPD_TX_ORDSET_SOP, tx_bytes.data(), tx_bytes.size());
}

void HandSink::send(uint8_t type, const std::vector<uint32_t>& objects) {
    UsbPdHeader header{};
    header.type = type;
    header.revision = USB_PD_REVISION_30;
    header.message_id = tx_id;
    header.objects = static_cast<uint8_t>(objects.size());
    // The message ID has three bits: 7 is followed by 0.
    tx_id = (tx_id + 1) & 7u;
    std::vector<uint8_t> bytes(2 + 4 * objects.size());
    usb_pd_put16(bytes.data(), usb_pd_header_pack(header));
    for(size_t i = 0; i < objects.size(); i++) {
        usb_pd_put32(&bytes[2 + 4 * i], objects[i]);
    }
    transmit(bytes);
}

void HandSink::send_hard_reset() {
    vorn_hal_ucpd_send_hard_reset();
}

void HandSink::isr(void* context) {
    HandSink* sink = static_cast<HandSink*>(context);
    SinkEvent event{};
    event.time_ns = kernel_host_time_ns();
    uint32_t status = vorn_hal_ucpd_get_status();
    event.flags = status & vorn_hal_ucpd_get_interrupt_mask();
    // RXERR is not in kMask, so it is taken from the raw status to mark a damaged message.
    event.flags |= status & VORN_HAL_UCPD_RXERR;
    event.ordered_set = vorn_hal_ucpd_get_rx_ordered_set();
    vorn_hal_ucpd_clear_status(status);
    if(event.flags & VORN_HAL_UCPD_RXMSGEND) {
        event.payload_size = vorn_hal_ucpd_get_rx_payload_size();
        // The payload size also counts bytes that found no room: 18 received into 8 give
        // payload_size 18 and 8 bytes of data.
        event.data.assign(sink->buffer, sink->buffer + std::min(event.payload_size, sink->rx_size));
        // Stopping here and re-arming below puts the next message at the buffer's start again.
        vorn_hal_ucpd_dma_rx_stop();
        bool intact = !(event.flags & (VORN_HAL_UCPD_RXERR | VORN_HAL_UCPD_RXOVR));
        if(intact && sink->auto_ack && event.data.size() >= 2) {
            UsbPdHeader received = usb_pd_header_unpack(usb_pd_get16(event.data.data()));
            // Acknowledging a GoodCRC would never end. The object count is tested too because data
            // messages reuse the type numbers: Source_Capabilities has the same one as GoodCRC.
            if(!(received.type == UsbPdControlGoodCrc && received.objects == 0)) {
                UsbPdHeader ack{};
                ack.type = UsbPdControlGoodCrc;
                ack.revision = received.revision;
                ack.message_id = received.message_id;
                std::vector<uint8_t> bytes(2);
                usb_pd_put16(bytes.data(), usb_pd_header_pack(ack));
                sink->transmit(bytes);
            }
        }
        vorn_hal_ucpd_dma_rx_start(sink->buffer, sink->rx_size);
    }
    sink->events.push_back(event);
}

std::vector<SinkEvent> HandSink::with(uint32_t flags) const {
    std::vector<SinkEvent> found;
    for(const SinkEvent& event : events) {
        if(event.flags & flags) {
            found.push_back(event);
        }
    }
    return found;
}

std::vector<std::vector<uint8_t>> HandSink::messages() const {
    std::vector<std::vector<uint8_t>> found;
    for(const SinkEvent& event : events) {
        // An overrun leaves the data cut short, so it rules a message out as well.
        if((event.flags & VORN_HAL_UCPD_RXMSGEND) && !(event.flags & (VORN_HAL_UCPD_RXERR | VORN_HAL_UCPD_RXOVR))) {
            found.push_back(event.data);
        }
    }
    return found;
}

UsbPdHeader header_of(const std::vector<uint8_t>& message) {
    return usb_pd_header_unpack(usb_pd_get16(message.data()));
}

std::vector<uint32_t> objects_of(const std::vector<uint8_t>& message) {
    std::vector<uint32_t> objects;
    // Objects follow the two-byte header; an incomplete one at the end is dropped.
    for(size_t i = 2; i + 4 <= message.size(); i += 4) {
        objects.push_back(usb_pd_get32(&message[i]));
    }
    return objects;
}
