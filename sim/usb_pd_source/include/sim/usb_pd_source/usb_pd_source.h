/* A simulated USB Type-C source with a USB Power Delivery 3.0 source (or
 * 2.0, by option), plugged into a port of the simulated board.
 *
 * Cable: none (nothing plugged in), Type-C only (Rp current advertisement
 * and 5 V, no PD at all: messages are not even acknowledged) or PD. The
 * source's Rp sits on one CC line (the orientation), the other line open;
 * as a fault both lines show Rp. Attach and detach at run time.
 *
 * VBUS: 5 V from attach. An accepted request changes it tSrcTransition
 * (30 ms) after the Accept, then PS_RDY follows. A Hard Reset (either way)
 * takes VBUS to 0 30 ms later, keeps it off for tSrcRecover (700 ms) and
 * brings 5 V back; the source then starts over as after attach. Observers
 * hear every change.
 *
 * PD, source side:
 * - Source_Capabilities caps_delay_ms after attach (and after a hard
 *   reset's recovery), repeated every 150 ms until a GoodCRC comes back;
 *   after 50 unacknowledged tries it stays quiet (a Type-C-only sink) until
 *   a hard reset from the sink or a new attach;
 * - after each message it waits 1 ms (tReceive) for the GoodCRC to begin,
 *   then retries, twice; a message that stays unacknowledged uses up its
 *   message id. A failed Accept or PS_RDY leads to a hard reset;
 * - every received SOP message gets a GoodCRC with its id (a repeat of the
 *   last id is acknowledged again but not acted on);
 * - Request: Accept, then PS_RDY, for a valid object position and current
 *   (PPS: output voltage within the range, current within the maximum);
 *   Reject otherwise (also for requests of variable and battery objects,
 *   which are offered only so that sinks can be tested on skipping them).
 *   The revision used is the lower of its own and the sink's Request's;
 * - no Request within 30 ms (tSenderResponse) of its acknowledged
 *   capabilities: hard reset. A PPS contract needs a new Request within
 *   15 s (tPPSTimeout), or hard reset;
 * - Get_Source_Cap: Source_Capabilities again. Soft_Reset: Accept, message
 *   ids reset, capabilities again. Sink_Capabilities: recorded. Anything
 *   else (extended messages too): Not_Supported (Reject with revision 2.0);
 * - it answers 1 ms (response_us) after the end of the message it answers
 *   (its GoodCRC goes at once), and sends only while the line is idle.
 *
 * Time is the kernel host port's simulated time; timed steps are device
 * events raised with the interrupt number given at alloc. Calls come from
 * the simulated processor (tasks, interrupts), or from tests while the
 * scheduler is stopped. Observers are called outside the source's lock and
 * may call back into it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <sim/usb_pd_source/usb_pd_message.h>

typedef enum {
    UsbPdSourceCableNone = 0,
    UsbPdSourceCableTypeC = 1, /* Rp and 5 V only */
    UsbPdSourceCablePd = 2,
} UsbPdSourceCable;

typedef enum {
    UsbPdSourceRpDefault = 1,
    UsbPdSourceRp1500 = 2,
    UsbPdSourceRp3000 = 3,
} UsbPdSourceRp;

typedef enum {
    UsbPdSourcePdoFixed = 0,
    UsbPdSourcePdoPps = 1,
    UsbPdSourcePdoVariable = 2,
    UsbPdSourcePdoBattery = 3,
} UsbPdSourcePdoKind;

/* One offered object. Fixed: max_mv is the voltage (min_mv ignored) and may
 * advertise more than 3 A. Battery: `max_ma` holds the power in mW. */
struct UsbPdSourcePdo {
    UsbPdSourcePdoKind kind = UsbPdSourcePdoFixed;
    uint32_t min_mv = 0;
    uint32_t max_mv = 5000;
    uint32_t max_ma = 3000;
};

struct UsbPdSourceOptions {
    UsbPdSourceCable cable = UsbPdSourceCablePd;
    UsbPdSourceRp rp = UsbPdSourceRp3000;
    uint8_t line = 1;             /* the CC line with Rp and PD: 1 or 2 */
    bool both_lines = false;      /* fault: Rp on both lines */
    uint8_t revision = 3;         /* 3 or 2 */
    bool attached = true;         /* plugged in at alloc (or restart) */
    uint32_t attach_delay_ms = 0; /* from alloc (or restart) to the plug-in */
    uint32_t caps_delay_ms = 150; /* VBUS on to the first capabilities */
    uint32_t response_us = 1000;  /* GoodCRC sent to the answer */
    bool ignore_requests = false; /* take Requests as if never received */
    /* Up to 7; default 5 V, 9 V and 15 V at 3 A and PPS 3.3-11 V 3 A. */
    std::vector<UsbPdSourcePdo> caps = {
        {UsbPdSourcePdoFixed, 0, 5000, 3000},
        {UsbPdSourcePdoFixed, 0, 9000, 3000},
        {UsbPdSourcePdoFixed, 0, 15000, 3000},
        {UsbPdSourcePdoPps, 3300, 11000, 3000},
    };
};

/* One "KEY=VALUE" of the options: cable=none|typec|pd,
 * rp=default|1.5|3.0, orientation=cc1|cc2|both (both: Rp on both lines,
 * PD on CC1), caps=LIST (comma-separated, each MV:MA for a fixed object,
 * pps:MIN-MAX:MA, var:MIN-MAX:MA or bat:MIN-MAX:MW; 1 to 7 objects),
 * revision=2|3, caps-delay-ms=N, attach-delay-ms=N, ignore-requests=yes|no.
 * False with a message in `error`. */
bool usb_pd_source_options_parse(UsbPdSourceOptions* options, const char* text, std::string* error);

/* The board's side of the cable, which the source drives. */
struct UsbPdSourcePort {
    /* What the sink's termination sees on the CC lines changed. */
    void (*cc_changed)(void* context, UsbPdCc cc1, UsbPdCc cc2);
    /* A message starts on CC line `line` now; `bad_crc`: its CRC is wrong. */
    void (*send
    )(void* context, uint8_t line, UsbPdOrderedSet ordered_set, const uint8_t* data, size_t size, bool bad_crc);
    /* A Hard Reset starts on `line` now. */
    void (*send_hard_reset)(void* context, uint8_t line);
};

typedef void (*UsbPdSourceVbusObserver)(void* context, bool present, uint32_t mv);

typedef struct UsbPdSource UsbPdSource;

/* `port` must outlive the source; events are raised with `irq`. Starts at
 * once: with `attached`, the plug-in follows attach_delay_ms from now. */
UsbPdSource*
usb_pd_source_alloc(const UsbPdSourceOptions& options, const UsbPdSourcePort* port, void* port_context, int32_t irq);
/* NULL is ignored. Pending events are dropped; observers are not told. */
void usb_pd_source_free(UsbPdSource* source);

/* A new simulation run (the clock starts again at 0): everything pending is
 * dropped and the source starts as at alloc. Records are cleared. */
void usb_pd_source_restart(UsbPdSource* source);

/* ---- The port's side ---- */

/* The sink starts a message on `line` now that ends at `end_ns`. */
void usb_pd_source_receive(
    UsbPdSource* source, uint8_t line, UsbPdOrderedSet ordered_set, const uint8_t* data, size_t size, uint64_t end_ns
);
/* The sink starts a Hard Reset on `line` now that ends at `end_ns`. */
void usb_pd_source_receive_hard_reset(UsbPdSource* source, uint8_t line, uint64_t end_ns);

/* ---- Controls ---- */

/* Plug in (as the options say, now) and pull out. */
void usb_pd_source_attach(UsbPdSource* source);
void usb_pd_source_detach(UsbPdSource* source);
bool usb_pd_source_is_attached(UsbPdSource* source);
/* What a sink's termination sees on each line now (as told to the port). */
void usb_pd_source_get_cc(UsbPdSource* source, UsbPdCc* cc1, UsbPdCc* cc2);

/* Called with every VBUS change (also with the present state when added);
 * one observer, NULL removes it. */
void usb_pd_source_set_vbus_observer(UsbPdSource* source, UsbPdSourceVbusObserver observer, void* context);
void usb_pd_source_get_vbus(UsbPdSource* source, bool* present, uint32_t* mv);

void usb_pd_source_set_ignore_requests(UsbPdSource* source, bool ignore);
/* The next `count` transmissions (retries and GoodCRCs included) carry a
 * bad CRC. */
void usb_pd_source_corrupt_next(UsbPdSource* source, uint32_t count);

/* Messages of the source's own choosing, queued behind what it is sending;
 * each waits for its GoodCRC like any other. */
void usb_pd_source_send_control(UsbPdSource* source, uint8_t type);
void usb_pd_source_send_data(UsbPdSource* source, uint8_t type, const std::vector<uint32_t>& objects);
/* An extended message (one chunk): extended header and `payload`, at most
 * 24 bytes. */
void usb_pd_source_send_extended(UsbPdSource* source, uint8_t type, const std::vector<uint8_t>& payload);
/* Get_Sink_Cap; the Sink_Capabilities answer is recorded. */
void usb_pd_source_send_get_sink_cap(UsbPdSource* source);
void usb_pd_source_send_hard_reset(UsbPdSource* source);

/* ---- Records ---- */

struct UsbPdSourceMessage {
    uint64_t time_ns; /* its start on the line */
    bool from_sink;
    UsbPdOrderedSet ordered_set;
    std::vector<uint8_t> bytes; /* header and objects; empty for a Hard Reset */
    bool bad_crc;
};

struct UsbPdSourceContract {
    uint64_t time_ns; /* PS_RDY sent */
    uint8_t position;
    uint32_t mv;
    uint32_t ma;
    bool pps;
};

struct UsbPdSourceHardReset {
    uint64_t time_ns;
    bool by_sink;
};

struct UsbPdSourceVbusChange {
    uint64_t time_ns;
    bool present;
    uint32_t mv;
};

struct UsbPdSourceRecord {
    std::vector<UsbPdSourceMessage> messages; /* both ways, in time order */
    std::vector<UsbPdSourceContract> contracts;
    std::vector<UsbPdSourceHardReset> hard_resets;
    std::vector<UsbPdSourceVbusChange> vbus;
    std::vector<uint32_t> sink_capabilities; /* the last Sink_Capabilities */
    uint32_t caps_sent = 0;                  /* Source_Capabilities transmissions */
    bool caps_given_up = false;              /* 50 tries without GoodCRC */
    uint32_t rejects = 0;
};

UsbPdSourceRecord usb_pd_source_get_record(UsbPdSource* source);
void usb_pd_source_clear_record(UsbPdSource* source);
