// Runs the USB-PD sink on the simulated board with a simulated source on
// UCPD1. The test thread serves the module's queue on an event loop of its
// own, as the power service does, and the power service's side is a
// recording callback given to the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sim/usb_pd_source/usb_pd_source.h>

#include "log_capture.h"
#include <power/power_usb_pd.h>
#include <vorn/core/event_loop.h>
#include <vorn/core/event_loop_timer.h>

namespace usb_pd_test {

// One report of the sink.
struct Update {
    uint32_t mv;
    uint32_t ma;
    bool operator==(const Update& other) const {
        return mv == other.mv && ma == other.ma;
    }
};
std::ostream& operator<<(std::ostream& out, const Update& update);

class Harness {
  public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Serves the module's queue for `ms` of simulated time.
    void run_for(uint32_t ms);
    // power_usb_pd_start, then serves the queue for `ms`.
    void start(uint32_t ms);
    // Hands a message to the queue as the interrupt handler would.
    void post(const PdMessage& message);

    PowerUsbPdCapability caps();
    PowerUsbPd* pd() const {
        return pd_;
    }
    const std::vector<Update>& updates() const;
    std::string log() const {
        return log_.text();
    }

  private:
    VornEventLoop* loop_;
    VornEventLoopTimer* stop_timer_;
    VornMessageQueue* queue_;
    PowerUsbPd* pd_;
    LogCapture log_;
};

// A fresh scenario: the board powered on, `source` plugged into UCPD1 (none
// when `source` is null), the log at Debug.
void run(const UsbPdSourceOptions* source, const std::function<void(Harness&, UsbPdSource*)>& body);

// A log line of the module's: "[<level>][UsbPD] " and `text`.
bool has_line(const std::string& log, char level, const std::string& text);

// What the sink sent (GoodCRC included), in order.
std::vector<UsbPdSourceMessage> sink_messages(UsbPdSource* source);
// The sink's messages of one kind: control (no objects) or data.
std::vector<UsbPdSourceMessage> sink_messages_of(UsbPdSource* source, uint8_t type, bool data);

// A received message as the interrupt handler posts it.
PdMessage rx_message(uint8_t ordered_set, const std::vector<uint8_t>& bytes);
// Header and objects of a message from a source acting as DFP.
std::vector<uint8_t> source_message(uint8_t type, const std::vector<uint32_t>& objects, uint8_t msg_id = 0);

} // namespace usb_pd_test
