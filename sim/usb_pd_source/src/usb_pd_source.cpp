/*
 * Plays the source's end of the cable as a state machine driven by calls from the port and by
 * timed steps, all under one recursive lock. A sink message is recorded at its start, judged at
 * its end, acknowledged, and acted on after the response delay. Answers join a queue that `pump`
 * sends one frame at a time; the GoodCRC, or its absence after the retries, ends a frame, and the
 * frame's purpose then selects the next step. Hard resets, detach and restart abandon the
 * conversation by moving a generation number on, which turns steps scheduled earlier into no-ops.
 */
#include <sim/usb_pd_source/usb_pd_source.h>

#include <kernel/kernel_host.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include <sim/usb_pd_source/usb_pd_timers.h>

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kReceiveNs = 1 * kMs;         /* tReceive: wait for the GoodCRC to start */
constexpr uint32_t kRetries = 2;                 /* nRetryCount */
constexpr uint64_t kCapsPeriodNs = 150 * kMs;    /* tTypeCSendSourceCap */
constexpr uint32_t kCapsTries = 50;              /* nCapsCount */
constexpr uint64_t kSenderResponseNs = 30 * kMs; /* tSenderResponse */
constexpr uint64_t kSrcTransitionNs = 30 * kMs;  /* tSrcTransition */
constexpr uint64_t kPpsTimeoutNs = 15000 * kMs;  /* tPPSTimeout */
constexpr uint64_t kPsHardResetNs = 30 * kMs;    /* tPSHardReset */
constexpr uint64_t kSrcRecoverNs = 700 * kMs;    /* tSrcRecover */
constexpr uint32_t kSafe5VMv = 5000;

/* What a message is for: what its acknowledgement or its failure leads to. */
enum class Purpose {
    Other,
    GoodCrc,
    Caps,       /* the advertisement, repeated until acknowledged */
    CapsAnswer, /* answer to Get_Source_Cap */
    Accept,
    PsRdy,
    SoftResetAccept,
};

// A message without its header, which `transmit` builds anew for each sending from these fields
// and the revision then in use.
struct Frame {
    Purpose purpose = Purpose::Other;
    uint8_t type = 0;
    uint8_t objects = 0;
    bool extended = false;
    std::vector<uint8_t> body; /* after the header */
    uint8_t id = 0;            /* GoodCRC: the acknowledged id; else set when first sent */
};

/* A negotiated object, between Accept and PS_RDY. */
struct Offer {
    uint8_t position;
    uint32_t mv;
    uint32_t ma;
    bool pps;
};

// Ends the whole process, so the checks that call it hold in every build, unlike an assert.
[[noreturn]] void model_fail(const char* message) {
    fprintf(stderr, "usb_pd_source: %s\n", message);
    abort();
}

uint32_t pdo_of(const UsbPdSourcePdo& pdo) {
    switch(pdo.kind) {
    case UsbPdSourcePdoFixed:
        return usb_pd_pdo_fixed(pdo.max_mv, pdo.max_ma);
    case UsbPdSourcePdoPps:
        return usb_pd_pdo_pps(pdo.min_mv, pdo.max_mv, pdo.max_ma);
    case UsbPdSourcePdoVariable:
        return usb_pd_pdo_variable(pdo.min_mv, pdo.max_mv, pdo.max_ma);
    case UsbPdSourcePdoBattery:
        return usb_pd_pdo_battery(pdo.min_mv, pdo.max_mv, pdo.max_ma);
    }
    return 0;
}

// Controls that are themselves answers. Replying Not_Supported to them would start a pointless
// exchange, so `handle` drops them in silence.
bool known_control_without_answer(uint8_t type) {
    switch(type) {
    case UsbPdControlAccept:
    case UsbPdControlReject:
    case UsbPdControlPsRdy:
    case UsbPdControlWait:
    case UsbPdControlNotSupported:
        return true;
    default:
        return false;
    }
}

} // namespace

struct UsbPdSource {
    UsbPdSource(const UsbPdSourceOptions& o, const UsbPdSourcePort* p, void* pc, int32_t irq)
        : options(o), port(p), port_context(pc), timers(irq) {}

    UsbPdSourceOptions options;
    const UsbPdSourcePort* port;
    void* port_context;
    // Holds the pending steps; their functions keep a pointer to this object, so they must be
    // cancelled before it goes.
    UsbPdTimers timers;

    // Recursive because public calls nest, and because port callbacks run with the lock held and
    // may enter again on the same thread.
    std::recursive_mutex mutex;
    // Number of nested Locked holders; notices go out when it returns to 0.
    int depth = 0;
    std::vector<std::pair<bool, uint32_t>> notices; /* VBUS changes not yet told */
    UsbPdSourceVbusObserver observer = nullptr;
    void* observer_context = nullptr;

    uint64_t generation = 0; /* steps of an older generation do nothing */
    bool attached = false;
    bool vbus_present = false;
    uint32_t vbus_mv = 0;
    bool ignore_requests = false;
    uint32_t corrupt_left = 0;

    // Dropping: the Hard Reset is out but VBUS is still on. Off: VBUS is down for the recovery
    // time. In both states `pd_live` is false.
    enum class Reset { None, Dropping, Off } reset = Reset::None;
    uint8_t revision = USB_PD_REVISION_30;
    uint8_t tx_id = 0;
    // -1 matches no id from 0 to 7, so the first message of a session is not taken for a repeat.
    int last_rx_id = -1;

    std::deque<Frame> acks;  /* GoodCRCs, sent first */
    std::deque<Frame> queue; /* everything else, one at a time */
    bool awaiting = false;   /* `current` waits for its GoodCRC */
    // Meaningful while `awaiting` is set; `finish` moves it out.
    Frame current;
    uint32_t retries = 0;
    bool retransmit = false;
    bool goodcrc_started = false; /* a message began within tReceive */
    uint64_t ack_window_ns = 0;   /* the awaited frame's end on the line */
    bool tx_busy = false;
    bool pump_scheduled = false;
    uint64_t line_busy_until = 0; /* the sink's message on the line */

    // Handles of pending steps, 0 when there is none. Each step clears its own handle first, so
    // that a later cancel does not refer to a step that has run.
    uint64_t goodcrc_timer = 0;
    uint64_t sender_response_timer = 0;
    uint64_t pps_timer = 0;
    uint64_t caps_timer = 0;
    uint64_t transition_timer = 0;

    uint32_t caps_tries = 0;
    uint64_t caps_try_start = 0;
    std::optional<Offer> offer;
    std::optional<Offer> contract;

    UsbPdSourceRecord record;

    /* ---- locking ---- */

    /* The source's lock; VBUS observers are told once the outermost holder
     * lets go. */
    class Locked {
      public:
        explicit Locked(UsbPdSource* source) : source_(source) {
            source_->mutex.lock();
            source_->depth++;
        }
        // Takes the observer and the notices while still locked, then calls out after unlocking,
        // so that an observer can call back without holding up other threads. An inner holder
        // leaves the notices to the outermost one. Without an observer they are discarded.
        ~Locked() {
            std::vector<std::pair<bool, uint32_t>> notices;
            UsbPdSourceVbusObserver observer = source_->observer;
            void* context = source_->observer_context;
            if(--source_->depth == 0) {
                notices.swap(source_->notices);
            }
            source_->mutex.unlock();
            if(observer) {
                for(const auto& [present, mv] : notices) {
                    observer(context, present, mv);
                }
            }
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

      private:
        UsbPdSource* source_;
    };

    /* Runs `step` at `due` under the lock unless the generation moved on. */
    template <typename Step> uint64_t at(uint64_t due, Step step) {
        // Captured at scheduling time. A step that had already started and was waiting for the
        // lock when `stop_pd` ran can no longer be cancelled; comparing this number makes it do
        // nothing.
        uint64_t gen = generation;
        return timers.at(due, [this, gen, step] {
            Locked locked(this);
            if(gen == generation) {
                step();
            }
        });
    }

    static uint64_t now() {
        return kernel_host_time_ns();
    }

    bool pd_cable() const {
        return options.cable == UsbPdSourceCablePd;
    }

    /* Hears and sends PD messages. */
    bool pd_live() const {
        return attached && pd_cable() && reset == Reset::None;
    }

    // Maps the option's 2 and 3 to the header field's 1 and 2.
    uint8_t own_revision() const {
        return options.revision == 2 ? USB_PD_REVISION_20 : USB_PD_REVISION_30;
    }

    // An unchanged state is neither recorded nor announced: a contract for 5 V while VBUS is at 5
    // V leaves no entry, though PS_RDY is still sent. Callers must hold a Locked, whose release
    // delivers the notice.
    void set_vbus(bool present, uint32_t mv) {
        if(present == vbus_present && mv == vbus_mv) {
            return;
        }
        vbus_present = present;
        vbus_mv = mv;
        record.vbus.push_back(UsbPdSourceVbusChange{now(), present, mv});
        notices.emplace_back(present, mv);
    }

    /* ---- sessions ---- */

    /* Drops everything of the PD conversation. */
    void stop_pd() {
        // Must come before the caller schedules new steps, since steps take the generation current
        // at that time. `line_busy_until` is kept on purpose: a message already on the wire still
        // occupies it.
        generation++;
        timers.cancel_all();
        goodcrc_timer = sender_response_timer = pps_timer = caps_timer = transition_timer = 0;
        acks.clear();
        queue.clear();
        awaiting = false;
        retransmit = false;
        goodcrc_started = false;
        tx_busy = false;
        pump_scheduled = false;
        offer.reset();
        contract.reset();
    }

    /* VBUS at 5 V: a fresh PD conversation, capabilities after the delay. */
    void start_session() {
        // Returns to the source's own revision, because an earlier Request may have lowered it. A
        // Type-C-only cable gets no capabilities step and so stays silent.
        revision = own_revision();
        tx_id = 0;
        last_rx_id = -1;
        if(pd_cable()) {
            at(now() + static_cast<uint64_t>(options.caps_delay_ms) * kMs, [this] { start_caps(); });
        }
    }

    void cc_states(UsbPdCc* cc1, UsbPdCc* cc2) const {
        *cc1 = UsbPdCcOpen;
        *cc2 = UsbPdCcOpen;
        if(!attached) {
            return;
        }
        // The cast relies on the Rp enumerators having the same values, 1 to 3, as the matching
        // UsbPdCc levels.
        UsbPdCc level = static_cast<UsbPdCc>(options.rp);
        if(options.line == 1 || options.both_lines) {
            *cc1 = level;
        }
        if(options.line == 2 || options.both_lines) {
            *cc2 = level;
        }
    }

    // The port is called with the lock held, unlike the VBUS observer.
    void tell_cc() {
        UsbPdCc cc1;
        UsbPdCc cc2;
        cc_states(&cc1, &cc2);
        port->cc_changed(port_context, cc1, cc2);
    }

    void plug_in() {
        if(attached || options.cable == UsbPdSourceCableNone) {
            return;
        }
        // Set before `tell_cc`, which derives the line levels from it; the other order would
        // report open lines.
        attached = true;
        reset = Reset::None;
        tell_cc();
        set_vbus(true, kSafe5VMv);
        start_session();
    }

    void pull_out() {
        if(!attached) {
            return;
        }
        // Stops the conversation first, so no pending step can bring VBUS back after the cable is
        // out.
        stop_pd();
        attached = false;
        reset = Reset::None;
        tell_cc();
        set_vbus(false, 0);
    }

    /* As at alloc: plugged in at once, or after the delay. */
    void begin(bool allow_immediate) {
        ignore_requests = options.ignore_requests;
        if(!options.attached) {
            return;
        }
        if(options.attach_delay_ms == 0 && allow_immediate) {
            plug_in();
        } else {
            at(now() + static_cast<uint64_t>(options.attach_delay_ms) * kMs, [this] { plug_in(); });
        }
    }

    void hard_reset(bool by_sink) {
        // Returning while a reset is under way keeps a second one from restarting the VBUS
        // sequence.
        if(!attached || !pd_cable() || reset != Reset::None) {
            return;
        }
        record.hard_resets.push_back(UsbPdSourceHardReset{now(), by_sink});
        // Comes before the steps below are scheduled, which would otherwise belong to the old
        // generation and do nothing.
        stop_pd();
        if(!by_sink) {
            record.messages.push_back(UsbPdSourceMessage{now(), false, UsbPdOrderedSetHardReset, {}, false});
            port->send_hard_reset(port_context, options.line);
            // A Hard Reset does not go through `transmit`, so the line is marked as busy here
            // instead of by `tx_busy`.
            line_busy_until = now() + usb_pd_line_hard_reset_ns();
        }
        reset = Reset::Dropping;
        // With the default delay, a reset at time T turns VBUS off at T + 30 ms, on again at T +
        // 730 ms and sends capabilities at T + 880 ms. T is the start of the source's own Hard
        // Reset, or the end of the sink's.
        at(now() + kPsHardResetNs, [this] {
            set_vbus(false, 0);
            reset = Reset::Off;
            at(now() + kSrcRecoverNs, [this] {
                reset = Reset::None;
                set_vbus(true, kSafe5VMv);
                start_session();
            });
        });
    }

    /* ---- capabilities ---- */

    Frame caps_frame(Purpose purpose) const {
        Frame frame;
        frame.purpose = purpose;
        frame.type = UsbPdDataSourceCapabilities;
        // Fits the header's three bits because alloc insists on 1 to 7 objects.
        frame.objects = static_cast<uint8_t>(options.caps.size());
        for(const UsbPdSourcePdo& pdo : options.caps) {
            uint8_t bytes[4];
            usb_pd_put32(bytes, pdo_of(pdo));
            frame.body.insert(frame.body.end(), bytes, bytes + 4);
        }
        return frame;
    }

    void start_caps() {
        caps_tries = 0;
        record.caps_given_up = false;
        caps_try();
    }

    void caps_try() {
        // A try is one queued frame with up to three transmissions, so 50 unanswered tries can add
        // 150 to `caps_sent`.
        if(caps_tries >= kCapsTries) {
            record.caps_given_up = true;
            return;
        }
        caps_tries++;
        enqueue(caps_frame(Purpose::Caps));
    }

    /* ---- transmitter ---- */

    void enqueue(Frame frame) {
        queue.push_back(std::move(frame));
        pump();
    }

    static Frame control(uint8_t type, Purpose purpose = Purpose::Other) {
        Frame frame;
        frame.purpose = purpose;
        frame.type = type;
        return frame;
    }

    void reply_not_supported() {
        // Not_Supported exists from revision 3.0 on; an older sink would not know it and gets
        // Reject.
        enqueue(control(revision >= USB_PD_REVISION_30 ? UsbPdControlNotSupported : UsbPdControlReject));
    }

    /* Sends what is due when the line is free. */
    void pump() {
        if(!pd_live() || tx_busy) {
            return;
        }
        if(now() < line_busy_until) {
            // One wake-up is enough however often `pump` is called meanwhile. If the line has been
            // taken again by then, the check above schedules another.
            if(!pump_scheduled) {
                pump_scheduled = true;
                at(line_busy_until, [this] {
                    pump_scheduled = false;
                    pump();
                });
            }
            return;
        }
        // GoodCRCs go ahead of a retry or a new frame, because the sink waits only briefly for
        // them.
        if(!acks.empty()) {
            Frame frame = std::move(acks.front());
            acks.pop_front();
            transmit(frame, false);
            return;
        }
        // Queued frames stay back until the current one is acknowledged or given up, so at most
        // one message id is open at a time.
        if(awaiting) {
            if(retransmit) {
                retransmit = false;
                transmit(current, true);
            }
            return;
        }
        if(!queue.empty()) {
            current = std::move(queue.front());
            queue.pop_front();
            // The id is fixed here, once per frame, so that retries carry the same id and the sink
            // can recognise them as repeats.
            current.id = tx_id;
            awaiting = true;
            retries = 0;
            goodcrc_started = false;
            if(current.purpose == Purpose::Caps) {
                // Taken at the first transmission, since the 150 ms period runs from there and not
                // from the retries.
                caps_try_start = now();
            }
            transmit(current, true);
        }
    }

    void transmit(const Frame& frame, bool wants_ack) {
        UsbPdHeader header{};
        header.type = frame.type;
        header.data_role = 1;
        header.revision = revision;
        header.power_role = 1;
        header.message_id = frame.id;
        header.objects = frame.objects;
        header.extended = frame.extended ? 1 : 0;
        std::vector<uint8_t> bytes(2);
        usb_pd_put16(bytes.data(), usb_pd_header_pack(header));
        bytes.insert(bytes.end(), frame.body.begin(), frame.body.end());
        // Counted per transmission, so a count of 3 spoils a frame and both its retries, if
        // nothing else is sent between them.
        bool bad_crc = corrupt_left > 0;
        if(bad_crc) {
            corrupt_left--;
        }
        if(frame.purpose == Purpose::Caps || frame.purpose == Purpose::CapsAnswer) {
            record.caps_sent++;
        }
        record.messages.push_back(UsbPdSourceMessage{now(), false, UsbPdOrderedSetSop, bytes, bad_crc});
        tx_busy = true;
        uint64_t end = now() + usb_pd_line_message_ns(bytes.size());
        if(wants_ack) {
            // Set before the port is called, so that the window is in place for whatever the sink
            // sends in reply.
            goodcrc_started = false;
            ack_window_ns = end;
        }
        port->send(port_context, options.line, UsbPdOrderedSetSop, bytes.data(), bytes.size(), bad_crc);
        at(end, [this, wants_ack] {
            tx_busy = false;
            /* The answer may have begun already, in the same instant. */
            if(wants_ack && awaiting && !goodcrc_started) {
                goodcrc_timer = at(now() + kReceiveNs, [this] {
                    goodcrc_timer = 0;
                    attempt_failed();
                });
            }
            pump();
        });
    }

    /* The sink begins a message: within tReceive of the awaited frame's end
     * it is the answer to it. */
    void sink_began() {
        // A message that begins before the awaited frame has ended cannot answer it. The timer is
        // cancelled at the start of the answer because it limits the start, not the end: a GoodCRC
        // begun 0.8 ms after the frame ends at about 1.3 ms, past the 1 ms limit.
        if(awaiting && !retransmit && !goodcrc_started && now() >= ack_window_ns) {
            goodcrc_started = true;
            timers.cancel(&goodcrc_timer);
        }
    }

    void attempt_failed() {
        goodcrc_started = false;
        // Two retries after the first transmission, three sendings in all, before the frame counts
        // as failed.
        if(retries < kRetries) {
            retries++;
            retransmit = true;
            pump();
        } else {
            finish(false);
        }
    }

    void finish(bool acknowledged) {
        // Moved out first, because the handlers below may queue a frame, and `pump` would then
        // load it into `current` while the old one is still being read.
        Frame frame = std::move(current);
        awaiting = false;
        retransmit = false;
        // Advances before the handlers run, as a frame they send takes the new id. After 7 comes
        // 0.
        tx_id = (tx_id + 1) & 7u;
        if(acknowledged) {
            on_acknowledged(frame);
        } else {
            on_failed(frame);
        }
        pump();
    }

    void on_acknowledged(const Frame& frame) {
        switch(frame.purpose) {
        case Purpose::Caps:
        case Purpose::CapsAnswer:
            timers.cancel(&caps_timer);
            timers.cancel(&sender_response_timer);
            // The sink now has 30 ms for its Request. `on_sink_message` cancels this when one
            // arrives; otherwise the step ends in a hard reset.
            sender_response_timer = at(now() + kSenderResponseNs, [this] {
                sender_response_timer = 0;
                hard_reset(false);
            });
            break;
        case Purpose::Accept:
            timers.cancel(&transition_timer);
            // The wait counts from the Accept's GoodCRC. VBUS moves first and PS_RDY follows,
            // since PS_RDY tells the sink that the new voltage is there.
            transition_timer = at(now() + kSrcTransitionNs, [this] {
                transition_timer = 0;
                if(offer) {
                    set_vbus(true, offer->mv);
                    enqueue(control(UsbPdControlPsRdy, Purpose::PsRdy));
                }
            });
            break;
        case Purpose::PsRdy:
            if(offer) {
                // The offer becomes the contract only when the sink has acknowledged PS_RDY; until
                // then an earlier contract stays in force.
                contract = offer;
                offer.reset();
                const UsbPdSourceMessage* sent = last_sent();
                // If the record was cleared in the meantime there is no message to take the time
                // from, and the time of the acknowledgement is used.
                uint64_t sent_at = sent ? sent->time_ns : now();
                record.contracts.push_back(UsbPdSourceContract{
                    sent_at, contract->position, contract->mv, contract->ma, contract->pps});
                // A change from a programmable to a fixed contract must stop the old timer, or it
                // would cause a hard reset 15 s later.
                timers.cancel(&pps_timer);
                if(contract->pps) {
                    start_pps_timer();
                }
            }
            break;
        case Purpose::SoftResetAccept:
            start_caps();
            break;
        case Purpose::Other:
        case Purpose::GoodCrc:
            break;
        }
    }

    void on_failed(const Frame& frame) {
        switch(frame.purpose) {
        case Purpose::Caps:
            // With the four default objects a sending takes 1.03 ms, so a try with its two retries
            // and waits fails after 6.09 ms, and the next one begins 150 ms after the first
            // sending. If the line held the retries up beyond that, the next try follows at once.
            caps_timer = at(std::max(now(), caps_try_start + kCapsPeriodNs), [this] {
                caps_timer = 0;
                caps_try();
            });
            break;
        case Purpose::Accept:
        // The sink may be left expecting a voltage change that it was not told about, so the
        // source returns both sides to a known state.
        case Purpose::PsRdy:
        case Purpose::SoftResetAccept:
            hard_reset(false);
            break;
        case Purpose::CapsAnswer:
        case Purpose::Other:
        case Purpose::GoodCrc:
            break;
        }
    }

    // The pointer leads into `record.messages` and is valid until the next message is recorded or
    // the record is cleared; read what is needed at once.
    const UsbPdSourceMessage* last_sent() const {
        for(auto it = record.messages.rbegin(); it != record.messages.rend(); ++it) {
            if(!it->from_sink) {
                return &*it;
            }
        }
        return nullptr;
    }

    void start_pps_timer() {
        timers.cancel(&pps_timer);
        pps_timer = at(now() + kPpsTimeoutNs, [this] {
            pps_timer = 0;
            hard_reset(false);
        });
    }

    /* ---- receiver ---- */

    void on_sink_message(UsbPdOrderedSet ordered_set, const std::vector<uint8_t>& bytes) {
        if(ordered_set != UsbPdOrderedSetSop || bytes.size() < 2) {
            if(awaiting && goodcrc_started) {
                attempt_failed();
            }
            return;
        }
        UsbPdHeader header = usb_pd_header_unpack(usb_pd_get16(bytes.data()));
        // A header naming three objects needs exactly 14 bytes. An extended message needs at least
        // the two headers, 4 bytes.
        bool well_formed = header.extended ? bytes.size() >= 4 : bytes.size() == 2u + 4u * header.objects;
        if(!well_formed) {
            /* As a bad CRC: not acknowledged. */
            if(awaiting && goodcrc_started) {
                attempt_failed();
            }
            return;
        }
        // Type numbers are shared between control and data messages: type 1 is GoodCRC without
        // objects but Source_Capabilities with them.
        bool is_control = header.objects == 0 && !header.extended;
        if(is_control && header.type == UsbPdControlGoodCrc) {
            if(awaiting && goodcrc_started) {
                if(header.message_id == current.id) {
                    finish(true);
                } else {
                    attempt_failed();
                }
            }
            // A GoodCRC is not acknowledged itself, and one that nothing waits for is ignored.
            return;
        }
        if(awaiting && goodcrc_started) {
            attempt_failed();
        }
        Frame ack = control(UsbPdControlGoodCrc, Purpose::GoodCrc);
        ack.id = header.message_id;
        acks.push_back(ack);
        pump();

        bool soft_reset = is_control && header.type == UsbPdControlSoftReset;
        // A Soft_Reset is exempt because the sink restarts its ids at 0 with it, which may equal
        // the last id seen.
        if(!soft_reset && header.message_id == last_rx_id) {
            return; /* a retry of what was taken already */
        }
        last_rx_id = header.message_id;
        bool request = !header.extended && header.objects > 0 && header.type == UsbPdDataRequest;
        if(request) {
            if(ignore_requests) {
                // The Request has been acknowledged, but the response timer keeps running, so the
                // source goes on to a hard reset as if none had come.
                return;
            }
            timers.cancel(&sender_response_timer);
            // A repeated Request keeps a programmable contract alive from its arrival, whether it
            // is then accepted or rejected.
            if(contract && contract->pps) {
                start_pps_timer();
            }
        }
        // Counted from the end of the sink's message. The GoodCRC takes about 0.5 ms of the
        // default 1 ms; with a shorter delay the answer waits in the queue until the line is free.
        // Header and bytes are copied, as this function has returned by then.
        at(now() + static_cast<uint64_t>(options.response_us) * 1000u,
           [this, header, bytes] { handle(header, bytes); });
    }

    void handle(const UsbPdHeader& header, const std::vector<uint8_t>& bytes) {
        if(header.extended) {
            reply_not_supported();
            return;
        }
        if(header.objects > 0) {
            switch(header.type) {
            case UsbPdDataRequest:
                // A revision field of 0 is ignored. Otherwise the value can only go down within a
                // session: own 2 and the sink's 1 give 1, and a later 2 does not raise it.
                if(header.revision >= USB_PD_REVISION_20) {
                    revision = std::min(revision, header.revision);
                }
                // The object starts after the two header bytes; the length check in
                // `on_sink_message` ensures that it is there.
                evaluate_request(usb_pd_get32(&bytes[2]));
                return;
            case UsbPdDataSinkCapabilities:
                record.sink_capabilities.clear();
                for(size_t i = 0; i < header.objects; i++) {
                    record.sink_capabilities.push_back(usb_pd_get32(&bytes[2 + 4 * i]));
                }
                return;
            default:
                reply_not_supported();
                return;
            }
        }
        switch(header.type) {
        case UsbPdControlGetSourceCap:
            enqueue(caps_frame(Purpose::CapsAnswer));
            return;
        case UsbPdControlSoftReset:
            soft_reset();
            return;
        default:
            if(!known_control_without_answer(header.type)) {
                reply_not_supported();
            }
            return;
        }
    }

    void soft_reset() {
        // Unlike `stop_pd` this leaves the generation, waiting GoodCRCs, `tx_busy`, VBUS and the
        // contract with its PPS timer alone. A frame still on the line ends normally, and its end
        // step then sends the Accept.
        queue.clear();
        awaiting = false;
        retransmit = false;
        timers.cancel(&goodcrc_timer);
        timers.cancel(&sender_response_timer);
        timers.cancel(&caps_timer);
        timers.cancel(&transition_timer);
        offer.reset();
        // The Accept thus goes out with id 0, and the capabilities that follow its GoodCRC with id
        // 1.
        tx_id = 0;
        last_rx_id = -1;
        enqueue(control(UsbPdControlAccept, Purpose::SoftResetAccept));
    }

    /* Offered object `position` with the request's fields, decoded as the
     * sink sees the offer. */
    std::optional<Offer> valid_offer(uint32_t rdo) const {
        uint8_t position = usb_pd_rdo_position(rdo);
        if(position == 0 || position > options.caps.size()) {
            return std::nullopt;
        }
        // Checked against the encoded object and not the options, because encoding rounds down: an
        // option of 5025 mV is offered, and then supplied, as 5000 mV.
        uint32_t pdo = pdo_of(options.caps[position - 1]);
        switch(options.caps[position - 1].kind) {
        case UsbPdSourcePdoFixed: {
            uint32_t offered_ma = (pdo & 0x3FFu) * 10u;
            // The operating current is in bits 19..10. 2000 mA arrives as 200 and passes against
            // an offer of 3000 mA; 3010 mA does not.
            uint32_t operating_ma = ((rdo >> 10) & 0x3FFu) * 10u;
            if(operating_ma > offered_ma) {
                return std::nullopt;
            }
            return Offer{position, ((pdo >> 10) & 0x3FFu) * 50u, operating_ma, false};
        }
        case UsbPdSourcePdoPps: {
            uint32_t min_mv = ((pdo >> 8) & 0xFFu) * 100u;
            uint32_t max_mv = ((pdo >> 17) & 0xFFu) * 100u;
            uint32_t offered_ma = (pdo & 0x7Fu) * 50u;
            // With the default 3.3-11 V object, 450 steps are 9000 mV and pass, while 551 steps
            // are 11020 mV and are refused. Both ends of the range are allowed.
            uint32_t mv = ((rdo >> 9) & 0xFFFu) * 20u;
            uint32_t ma = (rdo & 0x7Fu) * 50u;
            if(mv < min_mv || mv > max_mv || ma > offered_ma) {
                return std::nullopt;
            }
            return Offer{position, mv, ma, true};
        }
        case UsbPdSourcePdoVariable:
        case UsbPdSourcePdoBattery:
            return std::nullopt;
        }
        return std::nullopt;
    }

    void evaluate_request(uint32_t rdo) {
        std::optional<Offer> accepted = valid_offer(rdo);
        if(!accepted) {
            // A refused Request changes neither the contract nor VBUS.
            record.rejects++;
            enqueue(control(UsbPdControlReject));
            return;
        }
        // Stored before the Accept is queued, because the steps after its GoodCRC read the voltage
        // from here.
        offer = accepted;
        enqueue(control(UsbPdControlAccept, Purpose::Accept));
    }
};

UsbPdSource*
usb_pd_source_alloc(const UsbPdSourceOptions& options, const UsbPdSourcePort* port, void* port_context, int32_t irq) {
    if(options.line != 1 && options.line != 2) {
        model_fail("the CC line must be 1 or 2");
    }
    if(options.revision != 2 && options.revision != 3) {
        model_fail("the revision must be 2 or 3");
    }
    if(options.caps.empty() || options.caps.size() > USB_PD_MAX_OBJECTS) {
        model_fail("1 to 7 capabilities");
    }
    UsbPdSource* source = new UsbPdSource(options, port, port_context, irq);
    UsbPdSource::Locked locked(source);
    // An observer cannot be set yet, so a plug-in made here is not announced; the observer learns
    // the state when it is added.
    source->begin(true);
    return source;
}

void usb_pd_source_free(UsbPdSource* source) {
    if(!source) {
        return;
    }
    {
        // A plain guard, since Locked would call the observer on release. It must end before the
        // delete, which destroys the mutex.
        std::lock_guard<std::recursive_mutex> guard(source->mutex);
        source->timers.cancel_all();
    }
    delete source;
}

void usb_pd_source_restart(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    source->stop_pd();
    source->attached = false;
    source->tell_cc();
    source->reset = UsbPdSource::Reset::None;
    // An end time from the previous run would lie far ahead of a clock that starts at 0 and keep
    // the source silent until then.
    source->line_busy_until = 0;
    source->corrupt_left = 0;
    // Before the record is cleared, so that the new run's record does not begin with this drop; an
    // observer still hears of it.
    source->set_vbus(false, 0);
    source->record = UsbPdSourceRecord{};
    source->begin(false);
}

void usb_pd_source_get_cc(UsbPdSource* source, UsbPdCc* cc1, UsbPdCc* cc2) {
    UsbPdSource::Locked locked(source);
    source->cc_states(cc1, cc2);
}

void usb_pd_source_receive(
    UsbPdSource* source, uint8_t line, UsbPdOrderedSet ordered_set, const uint8_t* data, size_t size, uint64_t end_ns
) {
    UsbPdSource::Locked locked(source);
    // On the wrong line, or without a PD cable, the message is not even recorded.
    if(!source->attached || !source->pd_cable() || line != source->options.line) {
        return;
    }
    // Copied because the message is judged at `end_ns`, when the caller's buffer may be gone.
    std::vector<uint8_t> bytes(data, data + size);
    source->record.messages.push_back(UsbPdSourceMessage{UsbPdSource::now(), true, ordered_set, bytes, false});
    // Takes the later end, so that an overlapping shorter message cannot free the line early.
    source->line_busy_until = std::max(source->line_busy_until, end_ns);
    // During a hard reset the message is recorded and occupies the line, but it is neither
    // acknowledged nor handled.
    if(!source->pd_live()) {
        return;
    }
    source->sink_began();
    source->at(end_ns, [source, ordered_set, bytes] { source->on_sink_message(ordered_set, bytes); });
}

void usb_pd_source_receive_hard_reset(UsbPdSource* source, uint8_t line, uint64_t end_ns) {
    UsbPdSource::Locked locked(source);
    if(!source->attached || !source->pd_cable() || line != source->options.line) {
        return;
    }
    source->record.messages.push_back(UsbPdSourceMessage{UsbPdSource::now(), true, UsbPdOrderedSetHardReset, {}, false}
    );
    source->line_busy_until = std::max(source->line_busy_until, end_ns);
    // Takes effect at the end of the signal; until then the conversation runs on. If the source
    // starts its own reset first, this step is dropped with the old generation.
    source->at(end_ns, [source] { source->hard_reset(true); });
}

void usb_pd_source_attach(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    // Ignores `attach_delay_ms`, and does nothing when already attached or when the cable option
    // is none.
    source->plug_in();
}

void usb_pd_source_detach(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    source->pull_out();
}

bool usb_pd_source_is_attached(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    // Stays true while a hard reset keeps VBUS off.
    return source->attached;
}

void usb_pd_source_set_vbus_observer(UsbPdSource* source, UsbPdSourceVbusObserver observer, void* context) {
    UsbPdSource::Locked locked(source);
    source->observer = observer;
    source->observer_context = context;
    // Changes still waiting were meant for the previous observer. The present state queued next
    // reaches the new one when the lock is released.
    source->notices.clear();
    source->notices.emplace_back(source->vbus_present, source->vbus_mv);
}

void usb_pd_source_get_vbus(UsbPdSource* source, bool* present, uint32_t* mv) {
    UsbPdSource::Locked locked(source);
    *present = source->vbus_present;
    *mv = source->vbus_mv;
}

void usb_pd_source_set_ignore_requests(UsbPdSource* source, bool ignore) {
    UsbPdSource::Locked locked(source);
    // Lasts until a restart, which loads the option again. A Request that has already ended is
    // still answered.
    source->ignore_requests = ignore;
}

void usb_pd_source_corrupt_next(UsbPdSource* source, uint32_t count) {
    UsbPdSource::Locked locked(source);
    // Replaces what is left of an earlier count; 0 ends the corruption.
    source->corrupt_left = count;
}

void usb_pd_source_send_control(UsbPdSource* source, uint8_t type) {
    UsbPdSource::Locked locked(source);
    source->enqueue(UsbPdSource::control(type));
}

void usb_pd_source_send_data(UsbPdSource* source, uint8_t type, const std::vector<uint32_t>& objects) {
    // More than seven would overflow the header's three-bit count, and none would turn the message
    // into a control message.
    if(objects.empty() || objects.size() > USB_PD_MAX_OBJECTS) {
        model_fail("a data message has 1 to 7 objects");
    }
    UsbPdSource::Locked locked(source);
    Frame frame;
    frame.type = type;
    frame.objects = static_cast<uint8_t>(objects.size());
    for(uint32_t object : objects) {
        uint8_t bytes[4];
        usb_pd_put32(bytes, object);
        frame.body.insert(frame.body.end(), bytes, bytes + 4);
    }
    source->enqueue(std::move(frame));
}

void usb_pd_source_send_extended(UsbPdSource* source, uint8_t type, const std::vector<uint8_t>& payload) {
    // The two-byte extended header and 24 bytes pad to 28, which is the seven objects a header can
    // count.
    if(payload.size() > 24) {
        model_fail("an extended chunk carries at most 24 bytes here");
    }
    UsbPdSource::Locked locked(source);
    Frame frame;
    frame.type = type;
    frame.extended = true;
    /* Extended header: data size, chunk 0, chunked. */
    uint16_t extended_header = static_cast<uint16_t>((payload.size() & 0x1FFu) | (1u << 15));
    frame.body.resize(2);
    usb_pd_put16(frame.body.data(), extended_header);
    frame.body.insert(frame.body.end(), payload.begin(), payload.end());
    // The object count covers whole 32-bit words: 3 payload bytes and the extended header make 5,
    // padded to 8, so two objects. The size field still says 3, which lets the receiver drop the
    // padding.
    while(frame.body.size() % 4 != 0) {
        frame.body.push_back(0);
    }
    frame.objects = static_cast<uint8_t>(frame.body.size() / 4);
    source->enqueue(std::move(frame));
}

void usb_pd_source_send_get_sink_cap(UsbPdSource* source) {
    usb_pd_source_send_control(source, UsbPdControlGetSinkCap);
}

void usb_pd_source_send_hard_reset(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    // Does nothing while detached, without a PD cable or during a reset.
    source->hard_reset(false);
}

UsbPdSourceRecord usb_pd_source_get_record(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    // A copy made under the lock, so the caller can read it while the simulation goes on.
    return source->record;
}

void usb_pd_source_clear_record(UsbPdSource* source) {
    UsbPdSource::Locked locked(source);
    source->record = UsbPdSourceRecord{};
}
