// A sink driven by hand on the simulated UCPD1: the peripheral set up as a
// sink driver would, an interrupt handler that records every flag with its
// time (and each received message), and that can acknowledge messages
// with GoodCRC at once, as a sink must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sim/usb_pd_source/usb_pd_message.h>
#include <vorn_hal_ucpd.h>

struct SinkEvent {
    uint64_t time_ns;
    uint32_t flags; // the masked-in flags the handler found
    VornHalUcpdOrderedSet ordered_set;
    size_t payload_size;       // RX_PAYSZ, with RXMSGEND
    std::vector<uint8_t> data; // the DMA buffer's bytes, with RXMSGEND
};

class HandSink {
  public:
    static constexpr uint32_t kMask = VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2 | VORN_HAL_UCPD_RXHRSTDET |
                                      VORN_HAL_UCPD_RXORDDET | VORN_HAL_UCPD_RXMSGEND | VORN_HAL_UCPD_RXOVR |
                                      VORN_HAL_UCPD_TXMSGSENT | VORN_HAL_UCPD_TXMSGDISC | VORN_HAL_UCPD_TXMSGABT |
                                      VORN_HAL_UCPD_HRSTSENT;

    // Reserves the DMA channels, configures and enables the port with Rd on
    // both lines, and installs the handler. Detectors stay off.
    void start();
    // Talks on `line`: PHY line, receive DMA armed (`rx_size` bytes of the
    // buffer), receiver on.
    void listen(uint8_t line, size_t rx_size = sizeof(buffer));

    // A message from the sink (roles sink/UFP, revision 3.0, its own id
    // counter): control when `objects` is empty.
    void send(uint8_t type, const std::vector<uint32_t>& objects = {});
    void send_hard_reset();

    // Events with any of `flags`.
    std::vector<SinkEvent> with(uint32_t flags) const;
    // Messages received intact (RXMSGEND without RXERR), as bytes.
    std::vector<std::vector<uint8_t>> messages() const;

    bool auto_ack = true;
    uint8_t tx_id = 0;
    uint8_t buffer[32] = {};
    size_t rx_size = sizeof(buffer);
    std::vector<SinkEvent> events;

  private:
    static void isr(void* context);
    void transmit(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> tx_bytes;
};

// Header fields of a message.
UsbPdHeader header_of(const std::vector<uint8_t>& message);
// The data objects of a message.
std::vector<uint32_t> objects_of(const std::vector<uint8_t>& message);
