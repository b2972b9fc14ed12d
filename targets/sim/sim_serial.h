/* Controls of the simulated serial ports (vorn_hal_serial.cpp). */
#pragma once

#include <sim/uart_line.h>
#include <vorn_hal_serial.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The line of port `id` (0 to 5), for device models and tests to attach a
 * peer to. USART6's is unpaced and carries the console; the others are
 * paced. Interrupts of a port carry the chip's number of the port's
 * interrupt. */
UartLine* sim_serial_get_line(VornHalSerialId id);

/* Power-on of the serial unit: every port off and not initialised, every
 * line idle, serial control forgotten. Peers stay attached. */
void sim_serial_power_on(void);

#ifdef __cplusplus
}
#endif
