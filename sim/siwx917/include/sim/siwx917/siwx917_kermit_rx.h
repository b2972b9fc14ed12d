/* The simulated bootloader's Kermit receiver: one file, stop and wait,
 * block check type 1, normal and extended-length packets, control
 * prefixing (control characters a sender leaves unprefixed in data are taken
 * as they are). It is fed the line's bytes one at a time and answers through
 * a callback; the owner keeps the clock and calls siwx917_kermit_rx_timeout
 * when timeout_ms passed without a byte or an answer. What it receives goes
 * into a Siwx917Session record. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <sim/siwx917/siwx917_model.h>

typedef struct Siwx917KermitRx Siwx917KermitRx;

typedef enum {
    Siwx917KermitRxReceiving = 0,
    Siwx917KermitRxComplete = 1, /* the break packet was acknowledged */
    Siwx917KermitRxAborted = 2,  /* an error packet, a protocol error or too many timeouts */
} Siwx917KermitRxStatus;

typedef struct {
    uint32_t max_ext_length; /* MAXLX offered: the longest LENX (data and check), 95 to 9024 */
    uint32_t nak_every;      /* NAK every Nth new packet once; 0: never */
    uint32_t corrupt_every;  /* a wrong block check on every Nth new answer; 0: never */
} Siwx917KermitRxConfig;

/* The bytes of one answer, in order. */
typedef void (*Siwx917KermitRxSend)(void* context, const uint8_t* data, size_t size);

/* `session` must outlive the receiver. */
Siwx917KermitRx* siwx917_kermit_rx_alloc(
    const Siwx917KermitRxConfig* config, Siwx917KermitRxSend send, void* context, Siwx917Session* session
);
void siwx917_kermit_rx_free(Siwx917KermitRx* rx);

/* Once the status is no longer Receiving, further bytes are ignored. */
Siwx917KermitRxStatus siwx917_kermit_rx_feed(Siwx917KermitRx* rx, uint8_t byte);
/* Resends the last answer (a NAK before any), or gives up after the fifth
 * timeout in a row. */
Siwx917KermitRxStatus siwx917_kermit_rx_timeout(Siwx917KermitRx* rx);
/* The sender's timeout from its Send-Init, or 5 s until then (or if it
 * asked for none). */
uint32_t siwx917_kermit_rx_timeout_ms(const Siwx917KermitRx* rx);
