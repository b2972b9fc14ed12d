/* Serial ports: 8N1 framing by default, line speed with automatic detection,
 * transmission with a time limit, polled reception and reception by
 * interrupt with a callback.
 *
 * Ports are reached through the handles that serial control hands out
 * (vorn_hal_serial_control.h). Misuse stops the system: a NULL handle
 * ("Serial: handle is NULL"), a call on a port that is not initialised where
 * one is required ("Serial: handle is not initialized"). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VornHalSerialIdUsart1 = 0,
    VornHalSerialIdUsart2 = 1, /* the co-processor link */
    VornHalSerialIdUsart3 = 2,
    VornHalSerialIdUart4 = 3,
    VornHalSerialIdUart5 = 4,
    VornHalSerialIdUsart6 = 5, /* the console, carrying the log */
    VornHalSerialIdMax = 6,    /* no port: as a log port, logging off */
} VornHalSerialId;

/* Bit flags. */
typedef enum {
    VornHalSerialDirectionNone = 0,
    VornHalSerialDirectionTx = 1,
    VornHalSerialDirectionRx = 2,
    VornHalSerialDirectionTxRx = 3,
} VornHalSerialDirection;

typedef enum {
    VornHalSerialConfigDataBits7 = 0,
    VornHalSerialConfigDataBits8 = 1,
    VornHalSerialConfigDataBits9 = 2,
} VornHalSerialConfigDataBits;

typedef enum {
    VornHalSerialConfigParityNone = 0,
    VornHalSerialConfigParityEven = 1,
    VornHalSerialConfigParityOdd = 2,
} VornHalSerialConfigParity;

typedef enum {
    VornHalSerialConfigStopBits_0_5 = 0,
    VornHalSerialConfigStopBits_1 = 1,
    VornHalSerialConfigStopBits_1_5 = 2,
    VornHalSerialConfigStopBits_2 = 3,
} VornHalSerialConfigStopBits;

typedef enum {
    VornHalSerialHwFlowControlNone = 0,
    VornHalSerialHwFlowControlRts = 1,
    VornHalSerialHwFlowControlCts = 2,
    VornHalSerialHwFlowControlRtsCts = 3,
} VornHalSerialHwFlowControl;

/* Bit flags in one byte. The idle event is never reported. */
typedef enum {
    VornHalSerialRxEventData = 1,
    VornHalSerialRxEventIdle = 2,
    VornHalSerialRxEventFrameError = 4,
    VornHalSerialRxEventNoiseError = 8,
    VornHalSerialRxEventParityError = 16,
    VornHalSerialRxEventOverrunError = 32,
} VornHalSerialRxEvent;

/* What the detection measures the speed from. */
typedef enum {
    VornHalSerialAutoBaudRateModeStartBit = 0,    /* a character whose first bit is 1 */
    VornHalSerialAutoBaudRateModeFallingEdge = 1, /* a character starting with the bits 1, 0 */
    VornHalSerialAutoBaudRateMode0x7FFrame = 2,
    VornHalSerialAutoBaudRateMode0x55Frame = 3,
} VornHalSerialAutoBaudRateMode;

/* One per port, owned by serial control. */
typedef struct {
    VornHalSerialId id;
    bool in_use;
} VornHalSerialHandle;

/* Called from the port's interrupt with the events seen (possibly none); it
 * takes the waiting bytes with vorn_hal_serial_rx_available/_rx and may only
 * hand them to a thread without blocking. */
typedef void (*VornHalSerialRxCallback)(VornHalSerialHandle* handle, VornHalSerialRxEvent events, void* context);

/* The port must not be initialised yet; an id above 5 stops the system with
 * "Invalid serial id". Brings the port up with both directions, 8N1, the
 * rate, no flow control, and both directions flushed. */
void vorn_hal_serial_init(VornHalSerialHandle* handle, uint32_t baud_rate);
/* Initialised port: switches it off and forgets its state. */
void vorn_hal_serial_deinit(VornHalSerialHandle* handle);

/* Initialised port: pauses / resumes both directions. */
void vorn_hal_serial_suspend(VornHalSerialHandle* handle);
void vorn_hal_serial_resume(VornHalSerialHandle* handle);

/* Initialised port. Invalid values stop the system ("Serial: Invalid data
 * bits", "Serial: Invalid parity", "Serial: Invalid stop bits"). */
void vorn_hal_serial_set_config(
    VornHalSerialHandle* handle,
    VornHalSerialConfigDataBits data_bits,
    VornHalSerialConfigParity parity,
    VornHalSerialConfigStopBits stop_bits
);

/* 10 to 20000000 baud. */
bool vorn_hal_serial_is_baud_rate_supported(VornHalSerialHandle* handle, uint32_t baud_rate);
/* Initialised port, supported rate. The port runs at the nearest rate its
 * clock divider gives (vorn_hal_serial_get_baud_rate). */
void vorn_hal_serial_set_baud_rate(VornHalSerialHandle* handle, uint32_t baud_rate);
/* Initialised port: the rate its divider gives at the current clock. */
uint32_t vorn_hal_serial_get_baud_rate(VornHalSerialHandle* handle);

/* Initialised port: measures the speed of the next character received, in
 * `mode`, waiting at most `timeout` milliseconds (yielding meanwhile). True
 * when the measurement completed without error; the port then runs at the
 * measured rate. A measurement that errs or never completes is false. */
bool vorn_hal_serial_set_auto_baud_rate(
    VornHalSerialHandle* handle, VornHalSerialAutoBaudRateMode mode, uint32_t timeout
);

/* Initialised port. Nothing on a port without RTS and CTS pins. */
void vorn_hal_serial_set_hw_flow_control(VornHalSerialHandle* handle, VornHalSerialHwFlowControl flow);

/* Initialised port; NULL clears. */
void vorn_hal_serial_set_rx_callback(VornHalSerialHandle* handle, VornHalSerialRxCallback callback, void* context);

/* Initialised port, `buffer` not NULL, `size` above 0. Puts bytes into the
 * transmit FIFO, waiting for room, until all are in or `timeout` milliseconds
 * have passed (checked before each byte, so 0 sends nothing;
 * VornWaitForever has no limit). Returns how many went in; does not wait for
 * them to leave the wire. */
size_t vorn_hal_serial_tx(VornHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout);

/* Initialised port: a received byte is waiting / the next received byte. */
bool vorn_hal_serial_rx_available(VornHalSerialHandle* handle);
uint8_t vorn_hal_serial_rx(VornHalSerialHandle* handle);

/* Initialised port: installs the port's interrupt and enables reception by
 * interrupt; with `report_errors` receive errors raise it as well. Data
 * events report the errors seen with the data either way. */
void vorn_hal_serial_async_rx_start(VornHalSerialHandle* handle, bool report_errors);
/* Initialised port: disables reception by interrupt and removes the port's
 * interrupt. */
void vorn_hal_serial_async_rx_stop(VornHalSerialHandle* handle);

/* Initialised port: flushes the transmit FIFO (Tx) and / or the received
 * bytes (Rx). */
void vorn_hal_serial_clear(VornHalSerialHandle* handle, VornHalSerialDirection direction);

#ifdef __cplusplus
}
#endif
