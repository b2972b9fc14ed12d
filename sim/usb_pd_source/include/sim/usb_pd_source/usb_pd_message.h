/* USB Power Delivery on the wire, as the simulated port and the source model
 * share it: ordered sets, the message header, power and request data
 * objects, and the time a message takes on a CC line.
 *
 * A message is carried as its bytes: the 16-bit header, then its 32-bit
 * data objects, all little-endian. The CRC and the 4b5b coding are not
 * carried, only timed: at 300 kbit/s a message takes a 64-bit preamble, a
 * 20-bit start-of-packet ordered set, ten bits per byte of payload and CRC,
 * and a 5-bit end-of-packet code; a Hard Reset is the preamble and its
 * ordered set. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Ordered sets, as the receiver reports them (RX_ORDSET codes). */
typedef enum {
    UsbPdOrderedSetSop = 0,
    UsbPdOrderedSetSop1 = 1,
    UsbPdOrderedSetSop2 = 2,
    UsbPdOrderedSetHardReset = 3,
    UsbPdOrderedSetCableReset = 4,
    UsbPdOrderedSetSop1Debug = 5,
    UsbPdOrderedSetSop2Debug = 6,
} UsbPdOrderedSet;

/* The CC voltage a sink's termination sees: open, or the source's current
 * advertisement. */
typedef enum {
    UsbPdCcOpen = 0,
    UsbPdCcDefault = 1,
    UsbPdCc1500 = 2,
    UsbPdCc3000 = 3,
} UsbPdCc;

/* Control message types. */
typedef enum {
    UsbPdControlGoodCrc = 1,
    UsbPdControlGotoMin = 2,
    UsbPdControlAccept = 3,
    UsbPdControlReject = 4,
    UsbPdControlPing = 5,
    UsbPdControlPsRdy = 6,
    UsbPdControlGetSourceCap = 7,
    UsbPdControlGetSinkCap = 8,
    UsbPdControlDrSwap = 9,
    UsbPdControlPrSwap = 10,
    UsbPdControlVconnSwap = 11,
    UsbPdControlWait = 12,
    UsbPdControlSoftReset = 13,
    UsbPdControlNotSupported = 16,
} UsbPdControl;

/* Data message types. */
typedef enum {
    UsbPdDataSourceCapabilities = 1,
    UsbPdDataRequest = 2,
    UsbPdDataBist = 3,
    UsbPdDataSinkCapabilities = 4,
    UsbPdDataVendorDefined = 15,
} UsbPdData;

/* Values of the header's revision field (PD 2.0, PD 3.0). */
#define USB_PD_REVISION_20 1u
#define USB_PD_REVISION_30 2u

#define USB_PD_MAX_OBJECTS 7u
/* Header and seven objects. */
#define USB_PD_MAX_MESSAGE 30u

/* The message header, field by field. */
typedef struct {
    uint8_t type;       /* 5 bits */
    uint8_t data_role;  /* 1: DFP */
    uint8_t revision;   /* 2 bits, USB_PD_REVISION_* */
    uint8_t power_role; /* 1: source */
    uint8_t message_id; /* 3 bits */
    uint8_t objects;    /* 3 bits */
    uint8_t extended;   /* 1 bit */
} UsbPdHeader;

uint16_t usb_pd_header_pack(UsbPdHeader header);
UsbPdHeader usb_pd_header_unpack(uint16_t value);

/* Little-endian helpers. */
uint16_t usb_pd_get16(const uint8_t* bytes);
uint32_t usb_pd_get32(const uint8_t* bytes);
void usb_pd_put16(uint8_t* bytes, uint16_t value);
void usb_pd_put32(uint8_t* bytes, uint32_t value);

/* Power data objects. Currents in mA, voltages in mV, power in mW; each is
 * rounded down to its field's unit and clipped to the field. */
uint32_t usb_pd_pdo_fixed(uint32_t mv, uint32_t ma);
uint32_t usb_pd_pdo_pps(uint32_t min_mv, uint32_t max_mv, uint32_t ma);
uint32_t usb_pd_pdo_variable(uint32_t min_mv, uint32_t max_mv, uint32_t ma);
uint32_t usb_pd_pdo_battery(uint32_t min_mv, uint32_t max_mv, uint32_t mw);

/* Request data objects: object position 1..7. Fixed (and variable): the
 * operating and maximum current; programmable: output voltage and operating
 * current. Both with "USB communications capable" and "no USB suspend". */
uint32_t usb_pd_rdo_fixed(uint8_t position, uint32_t operating_ma, uint32_t max_ma);
uint32_t usb_pd_rdo_pps(uint8_t position, uint32_t mv, uint32_t ma);

/* Fields of a request data object. */
uint8_t usb_pd_rdo_position(uint32_t rdo);

/* The K-code sequence a transmitter's ordered-set register takes (TX_ORDSET),
 * e.g. 0x8E318 for SOP; 0 for a code that is not one. */
uint32_t usb_pd_tx_ordered_set_code(UsbPdOrderedSet ordered_set);
/* The ordered set of a TX_ORDSET code; false for an unknown code. */
bool usb_pd_tx_ordered_set_from_code(uint32_t code, UsbPdOrderedSet* ordered_set);

/* Line times in ns at 300 kbit/s: until the start-of-packet ordered set has
 * been received, a whole message of `payload` bytes (header and objects),
 * and a Hard Reset. */
uint64_t usb_pd_line_ordered_set_ns(void);
uint64_t usb_pd_line_message_ns(size_t payload);
uint64_t usb_pd_line_hard_reset_ns(void);
