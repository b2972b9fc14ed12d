/*
 * Runs the USB-PD sink against a simulated source and lets tests feed it messages and read back
 * what it sent, reported and logged. run powers a fresh board, sets up the source and lends the
 * test body a Harness. The sink's queue is handled just while run_for has the loop running, so a
 * posted message waits for the next run_for or start. Reports collect in g_updates, which each new
 * Harness empties, so two of them must not overlap.
 */
#include "usb_pd_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "sim_board.h"
#include "sim_ucpd.h"
#include "vorn_scenario.h"
#include <vorn/core/log.h>

namespace usb_pd_test {

namespace {

std::vector<Update> g_updates;

// The power service's side, recorded.
void record_update(void* context, uint32_t voltage_mv, uint32_t current_ma) {
    EXPECT_EQ(context, &g_updates);
    g_updates.push_back({voltage_mv, current_ma});
}

void stop_loop(void* context) {
    vorn_event_loop_stop(static_cast<VornEventLoop*>(context));
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Update& update) {
    return out << "{" << update.mv << " mV, " << update.ma << " mA}";
}

Harness::Harness() {
    g_updates.clear();
    log_.attach();
    loop_ = vorn_event_loop_alloc();
    stop_timer_ = vorn_event_loop_timer_alloc(loop_, stop_loop, VornEventLoopTimerTypeOnce, loop_);
    pd_ = power_usb_pd_alloc(&queue_, record_update, &g_updates);
    // Allocating the sink fills in queue_, so the subscription can't come earlier.
    vorn_event_loop_subscribe_message_queue(loop_, queue_, VornEventLoopEventIn, power_usb_pd_msg_handler, pd_);
}

Harness::~Harness() {
    // The handler has pd_ as its context, so the queue leaves the loop before the sink is freed.
    vorn_event_loop_unsubscribe(loop_, queue_);
    power_usb_pd_free(pd_);
    vorn_event_loop_timer_free(stop_timer_);
    vorn_event_loop_free(loop_);
    log_.detach();
}

void Harness::run_for(uint32_t ms) {
    // Armed first, because vorn_event_loop_run blocks until stop_loop ends it.
    vorn_event_loop_timer_start(stop_timer_, ms);
    vorn_event_loop_run(loop_);
}

void Harness::start(uint32_t ms) {
    power_usb_pd_start(pd_);
    run_for(ms);
}

void Harness::post(const PdMessage& message) {
    // Timeout 0 makes a full queue fail the test instead of blocking; the assertion returns from
    // post alone, and the caller goes on.
    ASSERT_EQ(vorn_message_queue_put(queue_, &message, 0), VornStatusOk);
}

PowerUsbPdCapability Harness::caps() {
    PowerUsbPdCapability caps;
    power_usb_pd_get_capabilities(pd_, &caps);
    return caps;
}

const std::vector<Update>& Harness::updates() const {
    return g_updates;
}

void run(const UsbPdSourceOptions* source, const std::function<void(Harness&, UsbPdSource*)>& body) {
    vorn_scenario_run([&] {
        vorn_log_set_level(VornLogLevelDebug);
        sim_board_power_on();
        sim_ucpd_power_on();
        UsbPdSource* attached = nullptr;
        if(source) {
            attached = sim_usb_pd_attach_source(*source);
        } else {
            sim_usb_pd_detach_source();
        }
        {
            Harness harness;
            body(harness, attached);
        }
        sim_usb_pd_detach_source();
    });
}

bool has_line(const std::string& log, char level, const std::string& text) {
    // The match reaches to the line end, so a text that merely begins a longer line isn't found.
    std::string line = std::string("[") + level + "][UsbPD] \033[0m" + text + "\r\n";
    return log.find(line) != std::string::npos;
}

std::vector<UsbPdSourceMessage> sink_messages(UsbPdSource* source) {
    std::vector<UsbPdSourceMessage> sent;
    for(const UsbPdSourceMessage& message : usb_pd_source_get_record(source).messages) {
        // A message under two bytes has no whole header; dropping it here lets sink_messages_of
        // unpack without a length check.
        if(message.from_sink && message.bytes.size() >= 2) {
            sent.push_back(message);
        }
    }
    return sent;
}

std::vector<UsbPdSourceMessage> sink_messages_of(UsbPdSource* source, uint8_t type, bool data) {
    std::vector<UsbPdSourceMessage> sent;
    for(const UsbPdSourceMessage& message : sink_messages(source)) {
        UsbPdHeader header = usb_pd_header_unpack(usb_pd_get16(message.bytes.data()));
        // Control and data messages number their types separately: type 1 is GoodCRC without
        // objects, Source_Capabilities with them.
        if(header.type == type && (header.objects > 0) == data) {
            sent.push_back(message);
        }
    }
    return sent;
}

PdMessage rx_message(uint8_t ordered_set, const std::vector<uint8_t>& bytes) {
    PdMessage message;
    std::memset(&message, 0, sizeof(message));
    message.event = PdEventIdRxDone;
    message.rx_done.ord_set_type = ordered_set;
    std::memcpy(message.rx_done.data, bytes.data(), std::min(bytes.size(), sizeof(message.rx_done.data)));
    return message;
}

std::vector<uint8_t> source_message(uint8_t type, const std::vector<uint32_t>& objects, uint8_t msg_id) {
    UsbPdHeader header{};
    header.type = type;
    header.data_role = 1;
    header.power_role = 1;
    header.revision = USB_PD_REVISION_30;
    header.message_id = msg_id;
    header.objects = static_cast<uint8_t>(objects.size());
    // Two objects give 10 bytes: the header at 0, the objects at 2 and 6.
    std::vector<uint8_t> bytes(2 + 4 * objects.size());
    usb_pd_put16(bytes.data(), usb_pd_header_pack(header));
    for(size_t i = 0; i < objects.size(); i++) {
        usb_pd_put32(bytes.data() + 2 + 4 * i, objects[i]);
    }
    return bytes;
}

} // namespace usb_pd_test
