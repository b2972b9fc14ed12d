/* The board's I2C bus and its device handle. */
#pragma once

#include <vorn_hal_i2c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* I2C1 on PB8 (SCL) and PB9 (SDA). */
extern VornHalI2cBus vorn_hal_i2c_bus_1;
/* The one device handle on bus 1 (the charger): fast mode, close to
 * 400 kHz. */
extern VornHalI2cBusHandle vorn_hal_i2c_handle_1;

/* First phase: the bus's lock; teardown before a jump: gone again. */
void vorn_hal_i2c_init_early(void);
void vorn_hal_i2c_deinit_early(void);

/* Second phase: logs "Init OK". */
void vorn_hal_i2c_init(void);

#ifdef __cplusplus
}
#endif
