// Runs a test body on the simulated board with a hand-driven sink and a
// source plugged into UCPD1; the source is taken away afterwards.
#pragma once

#include <functional>

#include <sim/usb_pd_source/usb_pd_source.h>
#include <vorn_hal_interrupt.h>

#include "board_run.h"
#include "hand_sink.h"
#include "sim_ucpd.h"

constexpr uint64_t kMsNs = 1000000;

inline uint64_t now_ns() {
    return kernel_host_time_ns();
}

// `body(sink, source)` on the board's test thread. The sink is started;
// the source is attached when the body begins (time `t0` = now).
inline void
run_with_source(const UsbPdSourceOptions& options, const std::function<void(HandSink&, UsbPdSource*)>& body) {
    board_run([&] {
        HandSink sink;
        sink.start();
        UsbPdSource* source = sim_usb_pd_attach_source(options);
        body(sink, source);
        vorn_hal_interrupt_set_isr_ex(VornHalInterruptIdUCPD1, VornHalInterruptPriorityHighest, nullptr, nullptr);
        sim_usb_pd_detach_source();
    });
}

// A fixed or PPS object as the default source offers them.
inline std::vector<uint32_t> default_pdos() {
    return {
        usb_pd_pdo_fixed(5000, 3000),
        usb_pd_pdo_fixed(9000, 3000),
        usb_pd_pdo_fixed(15000, 3000),
        usb_pd_pdo_pps(3300, 11000, 3000),
    };
}
