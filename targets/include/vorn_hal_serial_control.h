/* Serial control: the thread "SerialControlDriver" hands out exclusive
 * handles to the serial ports and keeps the log on its configured port
 * whenever no client holds that port. Each call is a request answered on
 * that thread; the caller waits for it. Before the scheduler starts, the
 * caller handles the request itself. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_serial.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once. Creates the handles and the thread, then puts the log on USART6 at
 * 230400 baud. */
void vorn_hal_serial_control_init(void);

/* The port's handle, now in use, or NULL when a client holds it already.
 * Taking the log's port moves the log off it. The port is not initialised:
 * the client calls vorn_hal_serial_init next. */
VornHalSerialHandle* vorn_hal_serial_control_acquire(VornHalSerialId id);

/* A handle in use: deinitialises the port if the client left it initialised,
 * frees the handle and, if it is the log's port, puts the log back on it. */
void vorn_hal_serial_control_release(VornHalSerialHandle* handle);

/* Whether a client holds the port's handle. */
bool vorn_hal_serial_control_is_busy(VornHalSerialId id);

/* The log's port (VornHalSerialIdMax: logging off) and rate, 9600 to 4000000
 * baud. The log goes there at once if no client holds that port, else when
 * it is released. Does nothing before vorn_hal_serial_control_init. */
void vorn_hal_serial_control_set_logging_config(VornHalSerialId id, uint32_t baud_rate);

#ifdef __cplusplus
}
#endif
