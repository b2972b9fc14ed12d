/* A serial line between one port of the simulated device and a peer: a
 * device model, a test, or the console.
 *
 * Device side (the board's port, targets/sim/vorn_hal_serial.cpp): a transmit
 * FIFO of UART_LINE_FIFO_DEPTH bytes in front of the shift register, a
 * receive FIFO of the same depth, the receiver's rate, error flags and the
 * automatic speed detection.
 *
 * Every character takes UART_LINE_FRAME_BITS bit times at its sender's rate.
 * On a paced line the device's transmit FIFO drains at the device's rate; on
 * an unpaced line (a byte sink such as the console) bytes leave at once and
 * the FIFO never fills.
 *
 * Bytes the device writes reach the peer at once, stamped with the time
 * their stop bit ends on the wire. Bytes the peer sends travel at the peer's
 * rate and arrive at the device as simulated device events, raised with the
 * line's interrupt number at the time their stop bit ends. The receiver
 * samples each bit in its middle at its own rate, so a character sent at a
 * rate more than about 5 % away arrives garbled, often with a framing
 * error.
 *
 * Time is the kernel host port's simulated time. Calls come from the
 * simulated processor (a task or an interrupt) or, for the peer side, from
 * any host thread. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UART_LINE_FIFO_DEPTH 8u
#define UART_LINE_FRAME_BITS 10u

typedef struct UartLine UartLine;

/* Receive error flags. */
typedef enum {
    UartLineErrorFrame = 1,
    UartLineErrorNoise = 2,
    UartLineErrorParity = 4,
    UartLineErrorOverrun = 8, /* a byte arrived at a full receive FIFO and was lost */
} UartLineError;

/* The character a speed detection needs. */
typedef enum {
    UartLineAutoBaudModeStartBit = 0,    /* first data bit 1 */
    UartLineAutoBaudModeFallingEdge = 1, /* first data bits 1, 0 */
    UartLineAutoBaudMode0x7F = 2,
    UartLineAutoBaudMode0x55 = 3,
} UartLineAutoBaudMode;

typedef enum {
    UartLineAutoBaudIdle = 0,
    UartLineAutoBaudRunning = 1,
    UartLineAutoBaudDone = 2,   /* the receiver now runs at the measured rate */
    UartLineAutoBaudFailed = 3, /* the character did not fit the mode */
} UartLineAutoBaudState;

/* The device's port; both in interrupt context, at a byte's arrival. */
typedef struct {
    /* A byte was received or lost; the FIFO and the error flags show which. */
    void (*received)(void* context);
    /* A detection measured `measured_baud`; returns the rate the receiver
     * runs at from now on (the port's nearest divider). Must not call the
     * line. NULL: the measured rate itself. */
    uint32_t (*measured)(void* context, uint32_t measured_baud);
} UartLineDevice;

/* Bytes the device wrote, at the moment it writes them: byte i's stop bit
 * ends at first_end_ns + i * byte_ns (later than now while they wait in the
 * FIFO); `baud` is the device's rate. */
typedef void (*UartLinePeerDataCallback
)(void* context, const uint8_t* data, size_t size, uint64_t first_end_ns, uint64_t byte_ns, uint32_t baud);

/* The peer; either callback may be NULL. */
typedef struct {
    UartLinePeerDataCallback device_data;
    /* The device's rate changed; 0 while its port is off. */
    void (*device_baud)(void* context, uint32_t baud);
} UartLinePeer;

/* `irq` is the interrupt number arrivals are raised with. */
UartLine* uart_line_alloc(int32_t irq, bool paced);
void uart_line_free(UartLine* line);

/* ---- Device side ---- */

void uart_line_set_device(UartLine* line, const UartLineDevice* device, void* context);
/* Power-on: port off, rate 0, FIFOs, flags and detection cleared, bytes on
 * the wire dropped, the clock of the line back to 0 (a new simulation run).
 * The peer stays attached. */
void uart_line_device_reset(UartLine* line);
/* A port that is off drops what arrives and loses what it is given. */
void uart_line_device_set_enabled(UartLine* line, bool enabled);
/* Tells the peer when the rate changes. */
void uart_line_device_set_baud(UartLine* line, uint32_t baud);
uint32_t uart_line_device_get_baud(UartLine* line);

/* Bytes the transmit FIFO takes now. */
size_t uart_line_device_tx_space(UartLine* line);
/* When it takes one more (the end of the byte on the wire); now if it has
 * room. */
uint64_t uart_line_device_tx_space_ns(UartLine* line);
/* At most uart_line_device_tx_space bytes. */
void uart_line_device_write(UartLine* line, const uint8_t* data, size_t size);

bool uart_line_device_rx_available(UartLine* line);
/* The oldest received byte; 0 when there is none. */
uint8_t uart_line_device_rx_read(UartLine* line);
void uart_line_device_rx_flush(UartLine* line);
/* UartLineError flags raised since they were last cleared. */
uint8_t uart_line_device_get_errors(UartLine* line);
void uart_line_device_clear_errors(UartLine* line, uint8_t errors);

/* Measures the next character that arrives. */
void uart_line_device_auto_baud_start(UartLine* line, UartLineAutoBaudMode mode);
UartLineAutoBaudState uart_line_device_auto_baud_get_state(UartLine* line);

/* When the next byte from the peer arrives; UINT64_MAX when none is on the
 * wire. */
uint64_t uart_line_next_arrival_ns(UartLine* line);

/* ---- Peer side ---- */

/* One peer at a time; `peer` must outlive the attachment. */
void uart_line_attach_peer(UartLine* line, const UartLinePeer* peer, void* context);
/* Also drops the peer's bytes still on the wire. */
void uart_line_detach_peer(UartLine* line);

/* The rate the peer sends at (115200 until set). */
void uart_line_peer_set_baud(UartLine* line, uint32_t baud);
/* Puts bytes on the wire: the first starts once the peer's previous byte
 * has ended (or now), the others follow back to back. Returns when the
 * last one will have arrived. */
uint64_t uart_line_peer_send(UartLine* line, const uint8_t* data, size_t size);
/* One byte that the receiver flags with `errors` (UartLineError, without
 * overrun) besides anything its sampling finds. */
uint64_t uart_line_peer_send_with_errors(UartLine* line, uint8_t byte, uint8_t errors);

#ifdef __cplusplus
}
#endif
