/* The USB Power Delivery sink on the UCPD1 port. It watches the CC lines,
 * tells the power service what the Type-C advertisement allows, negotiates
 * a contract with the source (5 V first; the power service may ask for
 * more) and keeps programmable-supply contracts alive.
 *
 * The module has no thread: its message queue, handed out by the alloc, is
 * served by the power service's event loop with power_usb_pd_msg_handler.
 * The interrupt handler and the module's timers only post to that queue.
 * Each settled contract goes to the callback the alloc was given. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn/core/event_loop_link.h>
#include <vorn/core/message_queue.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Source capabilities kept from one Source_Capabilities message. */
#define POWER_USB_PD_CAP_MAX 7u
/* Bytes of one received message: the header and up to seven objects. */
#define POWER_USB_PD_MSG_SIZE 32u

typedef struct PowerUsbPd PowerUsbPd;

/* The voltage state of the attached CC line, as the sink sees it. */
typedef enum {
    PdCClineLevelNC = 0,
    PdCClineLevelUsb500ma = 1,
    PdCClineLevel1500ma = 2,
    PdCClineLevel3000ma = 3,
} PdCClineLevel;

/* The current each level allows without a contract, in mA; any other level
 * allows PdCClineCurrentUsb500ma. */
typedef enum {
    PdCClineCurrentUsb500ma = 500,
    PdCClineCurrent1500ma = 1500,
    PdCClineCurrent3000ma = 3000,
} PdCClineCurrent;

/* One offered supply. A fixed one has voltage_min == voltage_max. */
typedef struct {
    uint32_t voltage_min; /* mV */
    uint32_t voltage_max; /* mV */
    uint32_t current_max; /* mA, at most 3000 */
    uint8_t pdo_id;       /* 1-based position in the Source_Capabilities message */
    bool is_fixed;        /* fixed supply; else programmable (PPS) */
} PowerUsbPdCapabilityEntry;

typedef struct {
    uint32_t passive_mode_current; /* mA allowed by the CC level */
    size_t cap_number;             /* valid entries of cap */
    uint8_t cc_line;               /* 0 none, 1 CC1, 2 CC2 */
    uint8_t cap_id_current;        /* pdo_id of the accepted request, 0 for none */
    PowerUsbPdCapabilityEntry cap[POWER_USB_PD_CAP_MAX];
} PowerUsbPdCapability;

typedef enum {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
} PdEventId;

/* The module's queue element. */
typedef struct {
    PdEventId event;
    union {
        struct {
            uint8_t cc1; /* VornHalUcpdCcState of each line */
            uint8_t cc2;
        } cc_state;
        struct {
            uint8_t ord_set_type; /* VornHalUcpdOrderedSet */
            uint8_t data[POWER_USB_PD_MSG_SIZE];
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
} PdMessage;

/* A contract (or the Type-C current) is settled: `voltage_mv` at up to
 * `current_ma`. Called on the thread serving the module's queue. */
typedef void (*PowerUsbPdUpdateCallback)(void* context, uint32_t voltage_mv, uint32_t current_ma);

/* Creates the module (not started) and its 16-entry queue, handed back in
 * `*pd_queue` for the caller's event loop; every settled state is reported
 * to `on_update` (not NULL) with `context`. */
PowerUsbPd* power_usb_pd_alloc(VornMessageQueue** pd_queue, PowerUsbPdUpdateCallback on_update, void* context);

/* Stops the timers and, when started, releases the port (interrupt, DMA
 * channels, peripheral). No event loop may still serve the queue. */
void power_usb_pd_free(PowerUsbPd* usb_pd);

/* The queue's event-loop callback (`context` is the PowerUsbPd): handles
 * one message. */
void power_usb_pd_msg_handler(VornEventLoopObject* object, void* context);

/* Sets up the port and starts watching the CC lines (once; a second start
 * crashes when handled). */
void power_usb_pd_start(PowerUsbPd* usb_pd);

/* Asks for a contract at `voltage_mv`; `current_ma` 0 asks for the most the
 * source offers there. A request nothing offered satisfies does nothing. */
void power_usb_pd_request_power(PowerUsbPd* usb_pd, uint32_t voltage_mv, uint32_t current_ma);

/* Copies the source's capabilities and the attachment state. */
void power_usb_pd_get_capabilities(PowerUsbPd* usb_pd, PowerUsbPdCapability* caps);

#ifdef __cplusplus
}
#endif
