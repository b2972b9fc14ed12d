/* The UCPD1 port of the simulated board, with the USB Type-C / PD source on
 * its cable side. See sim_ucpd.h. */
#include <kernel/kernel_host.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sim/usb_pd_source/usb_pd_timers.h>
#include <vorn_hal_dma.h>

#include "sim_interrupt.h"
#include "sim_power.h"
#include "sim_ucpd.h"
#include "vorn_hal_interrupt_i.h"
#include <vorn/core/check.h>

namespace {

/* Flags the clear register clears (RXERR goes with RXMSGEND). */
constexpr uint32_t kClearable = VORN_HAL_UCPD_TXMSGDISC | VORN_HAL_UCPD_TXMSGSENT | VORN_HAL_UCPD_TXMSGABT |
                                VORN_HAL_UCPD_HRSTDISC | VORN_HAL_UCPD_HRSTSENT | VORN_HAL_UCPD_TXUND |
                                VORN_HAL_UCPD_RXORDDET | VORN_HAL_UCPD_RXHRSTDET | VORN_HAL_UCPD_RXOVR |
                                VORN_HAL_UCPD_RXMSGEND | VORN_HAL_UCPD_TYPECEVT1 | VORN_HAL_UCPD_TYPECEVT2 |
                                VORN_HAL_UCPD_FRSEVT;
constexpr size_t kMaxTransmit = 262; /* an unchunked extended message */

/* A message or Hard Reset from the source on the line. */
struct Reception {
    // True from the source's first bit until the end step or a drop. While it is set,
    // vorn_hal_ucpd_transmit refuses to send on the same line.
    bool active = false;
    bool hard_reset = false;
    // Counted from 1 like phy_line, so the matching entry of source_cc is at line - 1.
    uint8_t line = 0;
    UsbPdOrderedSet ordered_set = UsbPdOrderedSetSop;
    std::vector<uint8_t> bytes;
    bool bad_crc = false;
    bool detected = false; /* the port took its ordered set */
    uint64_t step = 0;     /* the next step's timer */
    uint64_t end_step = 0;
};

// The port, its cable side and their timers in one record. The lock guards the fields that calls
// and timer steps share, and functions ending in _locked expect it to be held. It is not
// recursive, so the source and the interrupt are called only after it is let go.
struct SimUcpd {
    std::mutex lock;
    SimUcpdState state{};
    // Borrowed from the caller of vorn_hal_ucpd_dma_rx_start and written by a timer step, so the
    // memory must stay valid until reception is stopped or the port is powered on again.
    uint8_t* rx_buffer = nullptr;
    UsbPdCc source_cc[2] = {UsbPdCcOpen, UsbPdCcOpen}; /* what the source puts on the lines */
    // Differs from source_cc whenever the port is not sensing a line: the source may show a level
    // while the port still reads open.
    UsbPdCc seen[2] = {UsbPdCcOpen, UsbPdCcOpen};      /* what the port reads */
    uint64_t settle_timer[2] = {0, 0};
    uint64_t tx_timer = 0;   /* the message in flight */
    uint64_t hrst_timer = 0; /* the Hard Reset in flight */
    Reception rx;
    UsbPdSource* source = nullptr;
    UsbPdTimers* timers = nullptr;
};

SimUcpd sim_ucpd;

int32_t sim_ucpd_irqn(void) {
    return vorn_hal_interrupt_get_irqn(VornHalInterruptIdUCPD1);
}

// Made on first use and then kept for good; power-on cancels its timers but does not delete it.
UsbPdTimers& sim_ucpd_timers(void) {
    if(!sim_ucpd.timers) {
        sim_ucpd.timers = new UsbPdTimers(sim_ucpd_irqn());
    }
    return *sim_ucpd.timers;
}

uint64_t sim_ucpd_now(void) {
    return kernel_host_time_ns();
}

/* Sets flags; whether the interrupt is to be requested once the lock is
 * let go. */
bool sim_ucpd_raise_locked(uint32_t flags) {
    // The flag is recorded even when it is masked, so a poller sees it and a later unmasking can
    // still request the interrupt.
    sim_ucpd.state.status |= flags;
    return (flags & sim_ucpd.state.interrupt_mask) != 0;
}

void sim_ucpd_request(bool request) {
    if(request) {
        sim_interrupt_request(VornHalInterruptIdUCPD1);
    }
}

bool sim_ucpd_line_enabled_locked(uint8_t line) {
    return line == 1 ? sim_ucpd.state.cc1_enabled : line == 2 ? sim_ucpd.state.cc2_enabled : false;
}

/* Runs `step` at `due` under the lock, then requests the interrupt if it
 * says so. */
template <typename Step> uint64_t sim_ucpd_at(uint64_t due, Step step) {
    // Callers hold the lock until they have stored the returned id. A step takes the same lock, so
    // it cannot clear its id to 0 before that id has been written.
    return sim_ucpd_timers().at(due, [step] {
        bool request;
        {
            std::lock_guard<std::mutex> guard(sim_ucpd.lock);
            request = step();
        }
        // Requested outside the guarded block, because a handler that reads the status takes the
        // same lock.
        sim_ucpd_request(request);
    });
}

/* What each line reads now; starts a line's settle time when its reading
 * changed while the detectors are on. */
void sim_ucpd_refresh_lines_locked(void) {
    const SimUcpdState& s = sim_ucpd.state;
    for(uint8_t i = 0; i < 2; i++) {
        // A line shows the source's level only while the port is on, in sink mode and has that
        // line enabled. Losing any of the three makes it read open, which counts as a change.
        bool sensed = s.enabled && s.sink && sim_ucpd_line_enabled_locked(i + 1);
        UsbPdCc reading = sensed ? sim_ucpd.source_cc[i] : UsbPdCcOpen;
        if(reading != sim_ucpd.seen[i]) {
            sim_ucpd.seen[i] = reading;
            if(s.detectors_enabled) {
                // A further change within the settle time starts the wait again, so a bouncing
                // line raises one event, SIM_UCPD_SETTLE_NS after its last change.
                sim_ucpd_timers().cancel(&sim_ucpd.settle_timer[i]);
                uint32_t flag = i == 0 ? VORN_HAL_UCPD_TYPECEVT1 : VORN_HAL_UCPD_TYPECEVT2;
                sim_ucpd.settle_timer[i] = sim_ucpd_at(sim_ucpd_now() + SIM_UCPD_SETTLE_NS, [i, flag] {
                    sim_ucpd.settle_timer[i] = 0;
                    return sim_ucpd_raise_locked(flag);
                });
            }
        }
    }
}

// Ends whatever the source has on the line, if anything. A message cut off this way counts as
// lost, a Hard Reset does not.
void sim_ucpd_drop_reception_locked(void) {
    Reception& rx = sim_ucpd.rx;
    if(rx.active && !rx.hard_reset) {
        sim_ucpd.state.messages_lost++;
    }
    sim_ucpd_timers().cancel(&rx.step);
    sim_ucpd_timers().cancel(&rx.end_step);
    rx.active = false;
}

/* The receiver takes what is on `line` now. */
bool sim_ucpd_hears_locked(uint8_t line, UsbPdOrderedSet ordered_set) {
    const SimUcpdState& s = sim_ucpd.state;
    // The line must be both the selected PHY line and enabled. Bit n of rx_ordered_sets admits the
    // ordered set with value n, so a value of 2 is tested against mask 4.
    return s.enabled && s.receiver_enabled && s.phy_line == line && sim_ucpd_line_enabled_locked(line) &&
           (s.config.rx_ordered_sets & (1u << ordered_set)) != 0;
}

void sim_ucpd_require_enabled_locked(void) {
    if(!sim_ucpd.state.enabled) {
        vorn_crash("UCPD: the port is off");
    }
}

/* The transmitter sends for `duration_ns` from now: `*timer` holds its end,
 * at which `*sent` counts one more and `done_flag` is raised. Returns the
 * end time. */
uint64_t sim_ucpd_start_tx_locked(uint64_t duration_ns, uint64_t* timer, uint32_t* sent, uint32_t done_flag) {
    // Both pointers are used after this function has returned, so they must point into sim_ucpd
    // and never at a local. tx_busy covers messages and Hard Resets alike, and switching the port
    // off cancels the timer, so no done flag follows.
    sim_ucpd.state.tx_busy = true;
    uint64_t end = sim_ucpd_now() + duration_ns;
    *timer = sim_ucpd_at(end, [timer, sent, done_flag] {
        *timer = 0;
        sim_ucpd.state.tx_busy = false;
        (*sent)++;
        return sim_ucpd_raise_locked(done_flag);
    });
    return end;
}

/* ---- The cable side: what the source does ---- */

void sim_ucpd_on_cc_changed(void* context, UsbPdCc cc1, UsbPdCc cc2) {
    (void)context;
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd.source_cc[0] = cc1;
    sim_ucpd.source_cc[1] = cc2;
    Reception& rx = sim_ucpd.rx;
    // A source that lets go of the line in the middle of a message cuts it short; a change on the
    // other line leaves the reception running.
    if(rx.active && sim_ucpd.source_cc[rx.line - 1] == UsbPdCcOpen) {
        sim_ucpd_drop_reception_locked();
    }
    sim_ucpd_refresh_lines_locked();
}

void sim_ucpd_on_send(
    void* context, uint8_t line, UsbPdOrderedSet ordered_set, const uint8_t* data, size_t size, bool bad_crc
) {
    (void)context;
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    // One reception exists at a time, so a new message replaces one that is still under way and
    // the old one counts as lost.
    sim_ucpd_drop_reception_locked();
    Reception& rx = sim_ucpd.rx;
    rx.active = true;
    rx.hard_reset = false;
    rx.line = line;
    rx.ordered_set = ordered_set;
    // Copied, because the end step reads the bytes long after the source's call has returned.
    rx.bytes.assign(data, data + size);
    rx.bad_crc = bad_crc;
    rx.detected = false;
    uint64_t now = sim_ucpd_now();
    // A message is judged twice: here, when its ordered set has passed, and again at its end. A
    // receiver that is enabled or armed between the two has missed the start and does not get the
    // message.
    rx.step = sim_ucpd_at(now + usb_pd_line_ordered_set_ns(), [] {
        Reception& r = sim_ucpd.rx;
        SimUcpdState& s = sim_ucpd.state;
        r.step = 0;
        if(!sim_ucpd_hears_locked(r.line, r.ordered_set) || !s.rx_armed) {
            return false;
        }
        r.detected = true;
        s.rx_ordered_set = static_cast<VornHalUcpdOrderedSet>(r.ordered_set);
        return sim_ucpd_raise_locked(VORN_HAL_UCPD_RXORDDET);
    });
    rx.end_step = sim_ucpd_at(now + usb_pd_line_message_ns(size), [] {
        Reception& r = sim_ucpd.rx;
        SimUcpdState& s = sim_ucpd.state;
        r.end_step = 0;
        r.active = false;
        // Still listening at the end is not enough without the earlier detection, and a detected
        // message is also lost if reception was stopped, or the line or receiver switched off, in
        // the meantime.
        if(!r.detected || !sim_ucpd_hears_locked(r.line, r.ordered_set) || !s.rx_armed) {
            s.messages_lost++;
            return false;
        }
        // The count is not reset between messages. Without a new vorn_hal_ucpd_dma_rx_start, a
        // 10-byte message and then a 6-byte one land at offsets 0 and 10, and the payload size
        // reads 6.
        size_t room = s.rx_size - s.rx_count;
        size_t taken = std::min(room, r.bytes.size());
        memcpy(sim_ucpd.rx_buffer + s.rx_count, r.bytes.data(), taken);
        s.rx_count += taken;
        s.rx_payload_size = r.bytes.size();
        s.messages_received++;
        uint32_t flags = VORN_HAL_UCPD_RXMSGEND;
        if(r.bad_crc) {
            flags |= VORN_HAL_UCPD_RXERR;
        }
        // With 30 bytes of room and a 34-byte message, 30 are copied, the payload size still
        // reports 34 and the overrun flag joins the end flag.
        if(taken < r.bytes.size()) {
            flags |= VORN_HAL_UCPD_RXOVR;
        }
        return sim_ucpd_raise_locked(flags);
    });
}

void sim_ucpd_on_send_hard_reset(void* context, uint8_t line) {
    (void)context;
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_drop_reception_locked();
    Reception& rx = sim_ucpd.rx;
    rx.active = true;
    rx.hard_reset = true;
    rx.line = line;
    rx.ordered_set = UsbPdOrderedSetHardReset;
    rx.bytes.clear();
    // A Hard Reset has no detection step and needs no armed buffer: it is judged once, at its end,
    // and one that is not heard raises nothing and is not counted as lost.
    rx.end_step = sim_ucpd_at(sim_ucpd_now() + usb_pd_line_hard_reset_ns(), [] {
        Reception& r = sim_ucpd.rx;
        r.end_step = 0;
        r.active = false;
        if(!sim_ucpd_hears_locked(r.line, UsbPdOrderedSetHardReset)) {
            return false;
        }
        sim_ucpd.state.hard_resets_received++;
        return sim_ucpd_raise_locked(VORN_HAL_UCPD_RXHRSTDET);
    });
}

const UsbPdSourcePort sim_ucpd_port = {
    sim_ucpd_on_cc_changed,
    sim_ucpd_on_send,
    sim_ucpd_on_send_hard_reset,
};

/* Everything timed stops; the lines keep what the source shows. */
void sim_ucpd_reset_locked(void) {
    sim_ucpd_timers().cancel_all();
    sim_ucpd.rx = Reception{};
    sim_ucpd.settle_timer[0] = sim_ucpd.settle_timer[1] = 0;
    sim_ucpd.tx_timer = 0;
    sim_ucpd.hrst_timer = 0;
    sim_ucpd.rx_buffer = nullptr;
    sim_ucpd.seen[0] = sim_ucpd.seen[1] = UsbPdCcOpen;
}

} // namespace

/* ---- Simulator controls ---- */

SimUcpdState sim_ucpd_get_state(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.state;
}

void sim_ucpd_power_on(void) {
    UsbPdSource* source;
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        sim_ucpd_reset_locked();
        // Configuration, DMA setup and counters go as well, so the port must be configured again
        // before it can be switched on. The attached source stays.
        sim_ucpd.state = SimUcpdState{};
        sim_ucpd.source_cc[0] = sim_ucpd.source_cc[1] = UsbPdCcOpen;
        source = sim_ucpd.source;
    }
    if(source) {
        // Called without the lock, since the source's callbacks in sim_ucpd_port take it. The
        // lines read open until the source shows its levels again.
        usb_pd_source_restart(source);
    }
}

UsbPdSource* sim_usb_pd_attach_source(const UsbPdSourceOptions& options) {
    // Only one source can be on the cable, so an earlier one is freed here and pointers to it must
    // no longer be used. The returned source stays owned by this code and is freed by the next
    // detach.
    sim_usb_pd_detach_source();
    UsbPdSource* source = usb_pd_source_alloc(options, &sim_ucpd_port, nullptr, sim_ucpd_irqn());
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        sim_ucpd.source = source;
    }
    /* The charger's USB input follows the source's VBUS. */
    usb_pd_source_set_vbus_observer(
        source,
        [](void* context, bool present, uint32_t mv) {
            (void)context;
            sim_power_set_vbus(present, mv);
        },
        nullptr
    );
    return source;
}

UsbPdSource* sim_usb_pd_get_source(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.source;
}

void sim_usb_pd_detach_source(void) {
    UsbPdSource* source;
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        source = sim_ucpd.source;
        // Taken out of the record before it is freed, so that later calls find no source.
        sim_ucpd.source = nullptr;
    }
    usb_pd_source_free(source);
    // Does what the source can no longer do: shows both lines open, which also ends a reception it
    // had begun.
    sim_ucpd_on_cc_changed(nullptr, UsbPdCcOpen, UsbPdCcOpen);
    // Without a source, VBUS is left as it is, since it may have been set by other means.
    if(source) {
        sim_power_set_vbus(false, 0);
    }
}

/* ---- The board contract ---- */

void vorn_hal_ucpd_configure(const VornHalUcpdConfig* config) {
    vorn_check(config);
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    // The configuration may change only while the port is off. It outlives switching off and on,
    // and only power-on discards it.
    if(sim_ucpd.state.enabled) {
        vorn_crash("UCPD: configured while on");
    }
    sim_ucpd.state.config = *config;
    sim_ucpd.state.configured = true;
}

void vorn_hal_ucpd_set_enabled(bool enabled) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    SimUcpdState& s = sim_ucpd.state;
    // Setting the state the port already has does nothing, so a second enable does not disturb
    // lines or timers.
    if(enabled == s.enabled) {
        return;
    }
    if(enabled && !s.configured) {
        vorn_crash("UCPD: switched on before configuration");
    }
    if(!enabled) {
        /* Switching off resets the control, mask and status registers and
         * stops what was under way. */
        sim_ucpd_timers().cancel(&sim_ucpd.settle_timer[0]);
        sim_ucpd_timers().cancel(&sim_ucpd.settle_timer[1]);
        sim_ucpd_timers().cancel(&sim_ucpd.tx_timer);
        sim_ucpd_timers().cancel(&sim_ucpd.hrst_timer);
        s.cc1_enabled = s.cc2_enabled = false;
        s.sink = false;
        s.analog_sub_mode = 0;
        s.detectors_enabled = false;
        s.phy_line = 0;
        s.receiver_enabled = false;
        s.interrupt_mask = 0;
        s.status = 0;
        s.tx_busy = false;
    }
    s.enabled = enabled;
    // When switching off, the detectors are already disabled at this point, so the lines go back
    // to open without a Type-C event.
    sim_ucpd_refresh_lines_locked();
}

void vorn_hal_ucpd_disable_dead_battery(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd.state.dead_battery_disabled = true;
}

void vorn_hal_ucpd_set_cc_enabled(bool cc1, bool cc2) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_require_enabled_locked();
    sim_ucpd.state.cc1_enabled = cc1;
    sim_ucpd.state.cc2_enabled = cc2;
    // Disabling a line that read a level makes it read open, and with the detectors on that raises
    // its event after the settle time.
    sim_ucpd_refresh_lines_locked();
}

void vorn_hal_ucpd_set_sink(uint8_t analog_sub_mode) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_require_enabled_locked();
    if(analog_sub_mode > 3) {
        vorn_crash("UCPD: bad analog sub-mode");
    }
    sim_ucpd.state.sink = true;
    sim_ucpd.state.analog_sub_mode = analog_sub_mode;
    sim_ucpd_refresh_lines_locked();
}

void vorn_hal_ucpd_set_detectors_enabled(bool enabled) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_require_enabled_locked();
    SimUcpdState& s = sim_ucpd.state;
    if(enabled == s.detectors_enabled) {
        return;
    }
    s.detectors_enabled = enabled;
    for(uint8_t i = 0; i < 2; i++) {
        // Switching the detectors off drops events still settling. Switching them on starts a
        // settle time for each enabled line even if its reading has not changed, so a first event
        // comes with nothing attached too.
        sim_ucpd_timers().cancel(&sim_ucpd.settle_timer[i]);
        if(enabled && sim_ucpd_line_enabled_locked(i + 1)) {
            uint32_t flag = i == 0 ? VORN_HAL_UCPD_TYPECEVT1 : VORN_HAL_UCPD_TYPECEVT2;
            sim_ucpd.settle_timer[i] = sim_ucpd_at(sim_ucpd_now() + SIM_UCPD_SETTLE_NS, [i, flag] {
                sim_ucpd.settle_timer[i] = 0;
                return sim_ucpd_raise_locked(flag);
            });
        }
    }
}

void vorn_hal_ucpd_get_cc_states(VornHalUcpdCcState* cc1, VornHalUcpdCcState* cc2) {
    vorn_check(cc1 && cc2);
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    *cc1 = static_cast<VornHalUcpdCcState>(sim_ucpd.seen[0]);
    *cc2 = static_cast<VornHalUcpdCcState>(sim_ucpd.seen[1]);
}

void vorn_hal_ucpd_select_phy_line(uint8_t line) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_require_enabled_locked();
    if(line != 1 && line != 2) {
        vorn_crash("UCPD: bad PHY line");
    }
    sim_ucpd.state.phy_line = line;
}

void vorn_hal_ucpd_set_receiver_enabled(bool enabled) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    sim_ucpd_require_enabled_locked();
    sim_ucpd.state.receiver_enabled = enabled;
}

void vorn_hal_ucpd_set_interrupt_mask(uint32_t mask) {
    bool request;
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        SimUcpdState& s = sim_ucpd.state;
        // Only flags that are pending and newly unmasked count. With status 5, old mask 1 and new
        // mask 5 the result is 4, so the interrupt is requested; setting mask 5 again requests
        // nothing.
        request = (s.status & mask & ~s.interrupt_mask) != 0;
        s.interrupt_mask = mask;
    }
    sim_ucpd_request(request);
}

uint32_t vorn_hal_ucpd_get_interrupt_mask(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.state.interrupt_mask;
}

uint32_t vorn_hal_ucpd_get_status(void) {
    /* Only in thread mode: an interrupt handler's read must not hold up the
     * line's other events. */
    if(kernel_host_active_irq() == 0) {
        // Simulated time moves on with each such read, so a loop polling for a flag reaches the
        // timer that raises it. The wait comes before the lock, which the timer steps need.
        kernel_host_busy_wait_ns(SIM_UCPD_STATUS_READ_NS);
    }
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.state.status;
}

void vorn_hal_ucpd_clear_status(uint32_t flags) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    // Bits outside kClearable are ignored. RXERR on its own is one of these and goes only together
    // with RXMSGEND.
    uint32_t cleared = flags & kClearable;
    if(cleared & VORN_HAL_UCPD_RXMSGEND) {
        cleared |= VORN_HAL_UCPD_RXERR;
    }
    sim_ucpd.state.status &= ~cleared;
}

VornHalUcpdOrderedSet vorn_hal_ucpd_get_rx_ordered_set(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.state.rx_ordered_set;
}

size_t vorn_hal_ucpd_get_rx_payload_size(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    return sim_ucpd.state.rx_payload_size;
}

void vorn_hal_ucpd_dma_setup(uint32_t rx_channel, uint32_t tx_channel) {
    if(rx_channel == tx_channel) {
        // The two directions need separate channels.
        vorn_crash("UCPD: one DMA channel for both directions");
    }
    /* Stops the device unless both were reserved from the pool. */
    vorn_hal_dma_get_gpdma_interrupt_id(rx_channel);
    vorn_hal_dma_get_gpdma_interrupt_id(tx_channel);
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    SimUcpdState& s = sim_ucpd.state;
    s.dma_set_up = true;
    s.rx_channel = rx_channel;
    s.tx_channel = tx_channel;
}

void vorn_hal_ucpd_dma_rx_start(uint8_t* buffer, size_t size) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    SimUcpdState& s = sim_ucpd.state;
    if(!s.dma_set_up) {
        vorn_crash("UCPD: receive DMA not set up");
    }
    if(!buffer || size == 0) {
        vorn_crash("UCPD: no receive buffer");
    }
    sim_ucpd.rx_buffer = buffer;
    s.rx_armed = true;
    s.rx_size = size;
    // Each start begins at the front of the buffer. Callers do this before every message that
    // should land at offset 0.
    s.rx_count = 0;
}

void vorn_hal_ucpd_dma_rx_stop(void) {
    std::lock_guard<std::mutex> guard(sim_ucpd.lock);
    // A message still on the line when reception stops is counted as lost at its end, unless a new
    // start arms the port in time.
    sim_ucpd.state.rx_armed = false;
    sim_ucpd.rx_buffer = nullptr;
}

void vorn_hal_ucpd_transmit(uint32_t ordered_set, const uint8_t* buffer, size_t size) {
    UsbPdOrderedSet code;
    // The Hard Reset code is refused here because vorn_hal_ucpd_send_hard_reset has its own
    // timing, counter and flags.
    if(!usb_pd_tx_ordered_set_from_code(ordered_set, &code) || code == UsbPdOrderedSetHardReset) {
        vorn_crash("UCPD: unknown transmit ordered set");
    }
    bool request = false;
    bool deliver = false;
    UsbPdSource* source;
    uint8_t line;
    uint64_t end = 0;
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        SimUcpdState& s = sim_ucpd.state;
        sim_ucpd_require_enabled_locked();
        if(!s.dma_set_up || !s.config.tx_dma) {
            vorn_crash("UCPD: transmit DMA not set up");
        }
        if(s.tx_busy) {
            vorn_crash("UCPD: transmit while a transmission is in flight");
        }
        // Two bytes are the header that every PD message starts with, so anything shorter cannot
        // be a message.
        if(!buffer || size < 2 || size > kMaxTransmit) {
            vorn_crash("UCPD: bad transmit length");
        }
        if(s.phy_line == 0) {
            vorn_crash("UCPD: transmit without a PHY line");
        }
        // Line and source are copied so that they can be used after the lock is let go.
        line = s.phy_line;
        source = sim_ucpd.source;
        const Reception& rx = sim_ucpd.rx;
        // A discarded message starts no timer, leaves tx_busy clear and is not counted as sent, so
        // the caller may try again at once.
        if(rx.active && rx.line == line) {
            /* The line carries the source's message: nothing is sent. */
            request = sim_ucpd_raise_locked(VORN_HAL_UCPD_TXMSGDISC);
        } else {
            // On a disabled line the transmitter still runs its time and reports the message as
            // sent, but the source does not get it.
            deliver = sim_ucpd_line_enabled_locked(line);
            end = sim_ucpd_start_tx_locked(
                usb_pd_line_message_ns(size), &sim_ucpd.tx_timer, &s.messages_sent, VORN_HAL_UCPD_TXMSGSENT
            );
        }
    }
    if(deliver && source) {
        // The source gets the bytes now, together with the time at which they finish on the line.
        // The lock is free here because the source may answer through callbacks that take it.
        usb_pd_source_receive(source, line, code, buffer, size, end);
    }
    sim_ucpd_request(request);
}

void vorn_hal_ucpd_send_hard_reset(void) {
    bool request = false;
    UsbPdSource* source;
    uint8_t line;
    uint64_t end;
    bool deliver;
    {
        std::lock_guard<std::mutex> guard(sim_ucpd.lock);
        SimUcpdState& s = sim_ucpd.state;
        sim_ucpd_require_enabled_locked();
        if(s.phy_line == 0) {
            vorn_crash("UCPD: Hard Reset without a PHY line");
        }
        // Checked before tx_busy, which a Hard Reset sets too. Past this point a busy transmitter
        // can only mean a message in flight.
        if(sim_ucpd.hrst_timer != 0) {
            vorn_crash("UCPD: Hard Reset while one is in flight");
        }
        if(s.tx_busy) {
            /* A Hard Reset cuts the message short. */
            sim_ucpd_timers().cancel(&sim_ucpd.tx_timer);
            // The cut message raises the abort flag in place of the sent flag and does not count
            // in messages_sent.
            request = sim_ucpd_raise_locked(VORN_HAL_UCPD_TXMSGABT);
        }
        line = s.phy_line;
        source = sim_ucpd.source;
        deliver = sim_ucpd_line_enabled_locked(line);
        // Unlike a message, a Hard Reset is sent even while the source has something on the line.
        end = sim_ucpd_start_tx_locked(
            usb_pd_line_hard_reset_ns(), &sim_ucpd.hrst_timer, &s.hard_resets_sent, VORN_HAL_UCPD_HRSTSENT
        );
    }
    if(deliver && source) {
        usb_pd_source_receive_hard_reset(source, line, end);
    }
    sim_ucpd_request(request);
}
