/* Kermit: a send-only file transfer over a byte link. It offers its
 * parameters in a Send-Init packet, adopts the receiver's packet lengths from
 * the acknowledgement, sends one file header ("FIRMWA.RPS"), the file in
 * extended-length data packets, an end-of-file and a break packet, and
 * resends the last packet on a negative acknowledgement.
 *
 * The owner drives it: it feeds every received byte in and is called back to
 * read the source and to send bytes. There are no timers; the owner watches
 * for a silent receiver. Not thread-safe: one thread per object. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KermitPacketTypeInit = 'S',
    KermitPacketTypeFile = 'F',
    KermitPacketTypeData = 'D',
    KermitPacketTypeEof = 'Z',
    KermitPacketTypeBreak = 'B',
    KermitPacketTypeAck = 'Y',
    KermitPacketTypeNak = 'N',
} KermitPacketType;

typedef struct {
    /* Up to `size` bytes of the source; 0 at its end, negative on a read
     * error (the transfer fails). */
    int32_t (*src_file_read)(void* context, uint8_t* buffer, size_t size);
    /* Sends the bytes; returns how many went out. */
    int32_t (*comms_send)(void* context, const uint8_t* data, size_t size);
} KermitIo;

typedef struct Kermit Kermit;

/* Kermit's block check type 1 of a byte sum: a printable character. */
uint8_t kermit_checksum(uint32_t sum);

/* `io` must outlive the object. Starts reset. */
Kermit* kermit_alloc(const KermitIo* io, void* context);
void kermit_free(Kermit* kermit);

/* Back to idle before a new transfer: sequence 0, default lengths, no
 * packets held, the receive parser waiting for a packet mark. */
void kermit_reset_state(Kermit* kermit);

/* From idle only. Sends Send-Init with a timeout field of `timeout_seconds`
 * (at most 94); true when all its bytes went out. */
bool kermit_start(Kermit* kermit, uint8_t timeout_seconds);

/* Received bytes (`length` above 0), one at a time through the receive
 * parser; false at the first byte that fails (framing, length, sequence, an
 * unexpected packet, a short send or a read error), with a log line. */
bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length);

/* True until the break packet is acknowledged (also while idle). */
bool kermit_is_active(Kermit* kermit);

#ifdef __cplusplus
}
#endif
