// Feeds arbitrary bytes to the USB-PD sink as received messages, the way
// its interrupt handler hands them over: the input is cut into records of
// one ordered-set byte and up to 32 message bytes, each posted as a
// PdEventIdRxDone and handled, with everything the handling queues (its own
// requests, timer and interrupt events) handled after it. The sink runs
// started on the simulated UCPD1 with a Type-C source on CC1 that never
// answers, and every input begins with the line detached and attached
// again, so it starts from a fresh attachment. Any crash, hang or
// out-of-bounds access is a bug.
//
// The device's runtime runs for the whole fuzzing session on a thread of its
// own: its worker takes each input from libFuzzer's thread.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_worker.h"
#include "sim_board.h"
#include "sim_ucpd.h"
#include <power/power_usb_pd.h>
#include <vorn/core/message_queue.h>

namespace {

constexpr size_t kRecordSize = 1 + POWER_USB_PD_MSG_SIZE;

void handle(VornMessageQueue* queue, PowerUsbPd* pd, const PdMessage& message) {
    if(vorn_message_queue_put(queue, &message, VornWaitForever) != VornStatusOk) {
        __builtin_trap();
    }
    while(vorn_message_queue_get_count(queue) > 0) {
        power_usb_pd_msg_handler(queue, pd);
    }
}

void set_cc(VornMessageQueue* queue, PowerUsbPd* pd, uint8_t cc1) {
    PdMessage message;
    memset(&message, 0, sizeof(message));
    message.event = PdEventIdCCState;
    message.cc_state.cc1 = cc1;
    handle(queue, pd, message);
}

// The power service's side: nothing to do with the reports.
void ignore_update(void*, uint32_t, uint32_t) {}

int32_t worker_entry(void*) {
    sim_board_power_on();
    sim_ucpd_power_on();
    UsbPdSourceOptions options;
    options.cable = UsbPdSourceCableTypeC;
    options.rp = UsbPdSourceRp3000;
    sim_usb_pd_attach_source(options);

    VornMessageQueue* queue;
    PowerUsbPd* pd = power_usb_pd_alloc(&queue, ignore_update, nullptr);
    power_usb_pd_start(pd);
    power_usb_pd_msg_handler(queue, pd);
    while(true) {
        FuzzInput input = fuzz_worker_next_input();
        set_cc(queue, pd, VornHalUcpdCcOpen);
        set_cc(queue, pd, VornHalUcpdCc3000);
        for(size_t start = 0; start < input.size; start += kRecordSize) {
            size_t length = input.size - start < kRecordSize ? input.size - start : kRecordSize;
            PdMessage message;
            memset(&message, 0, sizeof(message));
            message.event = PdEventIdRxDone;
            message.rx_done.ord_set_type = input.data[start];
            memcpy(message.rx_done.data, input.data + start + 1, length - 1);
            handle(queue, pd, message);
        }
        PowerUsbPdCapability caps;
        power_usb_pd_get_capabilities(pd, &caps);
        if(caps.cap_number > POWER_USB_PD_CAP_MAX || caps.cc_line != 1) {
            __builtin_trap();
        }
        fuzz_worker_done();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_worker_start("PowerSrv", 4096, worker_entry, VornLogLevelNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_worker_run(data, size);
    return 0;
}
