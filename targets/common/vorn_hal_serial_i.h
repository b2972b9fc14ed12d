/* Inside the serial driver: the portable half (vorn_hal_serial.cpp here)
 * keeps the state and the rules of each port and drives the peripheral
 * through the port operations below, which each back-end implements on its
 * peripherals. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn_hal_serial.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The clock divider of a port: oversampling by 8 or 16, the kernel-clock
 * prescaler (index into 1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256) and
 * the baud-rate register. */
typedef struct {
    bool over8;
    uint8_t prescaler_index;
    uint16_t brr;
} VornHalSerialDivider;

/* The divider for `baud_rate` (supported) from a kernel clock of `clock_hz`. */
VornHalSerialDivider vorn_hal_serial_divider_compute(uint32_t clock_hz, uint32_t baud_rate);
/* The rate a divider gives from a kernel clock of `clock_hz`; 0 for a
 * register value of 0. */
uint32_t vorn_hal_serial_divider_get_baud_rate(uint32_t clock_hz, VornHalSerialDivider divider);

/* Whether the handle's port is initialised (handle not NULL). */
bool vorn_hal_serial_is_initialized(const VornHalSerialHandle* handle);

/* Forget every port / serial control, as a power-on does, without touching
 * the peripherals. For the host simulator, whose memory outlives a simulated
 * restart. */
void vorn_hal_serial_forget(void);
void vorn_hal_serial_control_forget(void);

/* Port operations of the back-end, for ids 0 to 5; the portable half has
 * checked every argument. */

/* Bus clock on, pins for both directions, transmitter and receiver on. */
void vorn_hal_serial_port_init(VornHalSerialId id);
/* Transmitter and receiver off, pins to analog, bus clock off. */
void vorn_hal_serial_port_deinit(VornHalSerialId id);
/* Port on (FIFOs at a threshold of one eighth) / off, waiting until both
 * directions acknowledge. */
void vorn_hal_serial_port_enable(VornHalSerialId id);
void vorn_hal_serial_port_disable(VornHalSerialId id);
bool vorn_hal_serial_port_is_enabled(VornHalSerialId id);

void vorn_hal_serial_port_set_frame(
    VornHalSerialId id,
    VornHalSerialConfigDataBits data_bits,
    VornHalSerialConfigParity parity,
    VornHalSerialConfigStopBits stop_bits
);
/* Only for ports with RTS and CTS pins. */
void vorn_hal_serial_port_set_flow_control(VornHalSerialId id, VornHalSerialHwFlowControl flow);
void vorn_hal_serial_port_set_divider(VornHalSerialId id, VornHalSerialDivider divider);
/* As the port runs now: after a detection, the measured divider. */
VornHalSerialDivider vorn_hal_serial_port_get_divider(VornHalSerialId id);

/* The transmit FIFO has room for a byte. */
bool vorn_hal_serial_port_tx_has_room(VornHalSerialId id);
/* Writes bytes into the transmit FIFO while it has room; returns how many. */
size_t vorn_hal_serial_port_tx_fill(VornHalSerialId id, const uint8_t* data, size_t size);
/* Flushes the transmit FIFO and / or the received bytes, waiting until done. */
void vorn_hal_serial_port_flush(VornHalSerialId id, VornHalSerialDirection direction);

bool vorn_hal_serial_port_rx_available(VornHalSerialId id);
uint8_t vorn_hal_serial_port_rx_read(VornHalSerialId id);
/* The receive errors flagged since the last call, as
 * VornHalSerialRxEvent error bits; the flags are cleared. */
uint8_t vorn_hal_serial_port_take_errors(VornHalSerialId id);

typedef enum {
    VornHalSerialPortAutoBaudRunning = 0,
    VornHalSerialPortAutoBaudDone = 1,
    VornHalSerialPortAutoBaudFailed = 2,
} VornHalSerialPortAutoBaud;

/* Starts a measurement of the next character received. */
void vorn_hal_serial_port_auto_baud_start(VornHalSerialId id, VornHalSerialAutoBaudRateMode mode);
VornHalSerialPortAutoBaud vorn_hal_serial_port_auto_baud_get_state(VornHalSerialId id);

typedef void (*VornHalSerialPortIsr)(void* context);

/* Installs the handler of the port's interrupt (NULL removes it). */
void vorn_hal_serial_port_set_isr(VornHalSerialId id, VornHalSerialPortIsr isr, void* context);
/* Which conditions raise the port's interrupt: a received byte (and an
 * overrun), and the other receive errors. */
void vorn_hal_serial_port_set_rx_interrupts(VornHalSerialId id, bool data, bool errors);

#ifdef __cplusplus
}
#endif
