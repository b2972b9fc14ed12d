/* USB Power Delivery wire format for the sink: the SOP message header, the
 * source's power data objects and the sink's request data objects. Headers
 * and objects travel least significant byte first. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the header and of one data object. */
#define PD_HEADER_SIZE 2u
#define PD_OBJECT_SIZE 4u
/* The header's object count is three bits wide. */
#define PD_OBJECT_COUNT_MAX 7u

/* Control messages (no data objects). */
typedef enum {
    PdControlMsgGoodCRC = 1,
    PdControlMsgAccept = 3,
    PdControlMsgReject = 4,
    PdControlMsgPsRdy = 6,
    PdControlMsgGetSinkCap = 8,
    PdControlMsgNotSupported = 16,
} PdControlMsg;

/* Data messages. */
typedef enum {
    PdDataMsgSourceCapabilities = 1,
    PdDataMsgRequest = 2,
    PdDataMsgSinkCapabilities = 4,
} PdDataMsg;

/* The header's revision field for PD 3.0. */
#define PD_REVISION_3_0 2u

/* The 16-bit SOP header, one member per field. */
typedef struct {
    uint8_t msg_type;   /* 5 bits */
    uint8_t data_role;  /* 1 = DFP */
    uint8_t revision;   /* 2 bits: 0 = 1.0, 1 = 2.0, 2 = 3.0 */
    uint8_t power_role; /* 1 = source */
    uint8_t msg_id;     /* 3 bits */
    uint8_t nb_objects; /* 3 bits */
    bool extended;
} PdHeaderSop0;

PdHeaderSop0 pd_header_sop0_decode(uint16_t raw);
/* Each field is truncated to its width. */
uint16_t pd_header_sop0_encode(const PdHeaderSop0* header);

typedef enum {
    PdPowerDataObjectTypeFixed = 0, /* fixed supply */
    PdPowerDataObjectTypePps = 1,   /* programmable supply (augmented, SPR) */
    PdPowerDataObjectTypeOther = 2, /* variable, battery, other augmented kinds */
} PdPowerDataObjectType;

/* A source's power data object, in mV and mA as advertised. */
typedef struct {
    PdPowerDataObjectType type;
    uint32_t voltage_min;
    uint32_t voltage_max;
    uint32_t current_max;
} PdPowerDataObject;

/* Fixed: bits 19..10 x 50 mV, bits 9..0 x 10 mA. PPS: bits 15..8 x 100 mV
 * minimum, 24..17 x 100 mV maximum, 6..0 x 50 mA. Other kinds: type only. */
PdPowerDataObject pd_power_data_object_decode(uint32_t raw);

/* A request for a fixed supply. */
typedef struct {
    uint8_t object_position;       /* 1-based */
    uint32_t operating_current_ma; /* sent in 10 mA units */
    uint32_t max_current_ma;
} PdRequestFixed;

/* A request for a programmable supply. */
typedef struct {
    uint8_t object_position;       /* 1-based */
    uint32_t output_voltage_mv;    /* sent in 20 mV units */
    uint32_t operating_current_ma; /* sent in 50 mA units */
} PdRequestPPS;

/* Both set USB communications capable (bit 25) and no USB suspend (24). */
uint32_t pd_request_fixed_encode(const PdRequestFixed* request);
uint32_t pd_request_pps_encode(const PdRequestPPS* request);

/* Whether `size` received bytes hold the header and every object it
 * announces (`data` is read only when they hold the header). */
bool pd_message_is_complete(const uint8_t* data, size_t size);

/* Little-endian access to the message bytes. */
uint16_t pd_read_u16(const uint8_t* data);
uint32_t pd_read_u32(const uint8_t* data);
void pd_write_u16(uint8_t* data, uint16_t value);
void pd_write_u32(uint8_t* data, uint32_t value);

#ifdef __cplusplus
}
#endif
