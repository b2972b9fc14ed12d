/* The simulated I2C1 peripheral (vorn_hal_i2c.cpp) on its bus model
 * (sim/i2c_bus.h), where device models attach by address. Every byte on
 * the bus (addresses included) takes 22.5 us of simulated time, nine bit
 * times at 400 kHz. A new start after a failed or abandoned transfer
 * begins afresh. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <sim/i2c_bus.h>

#include "vorn_hal_i2c_i.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_I2C_BYTE_NS 22500u

/* The bus of I2C1, for device models and tests. */
I2cBus* sim_i2c_get_bus(void);

typedef struct {
    bool enabled;    /* set up as a master and switched on */
    uint32_t timing; /* the timing register */
    bool kernel_clock_pclk;
} SimI2cState;
SimI2cState sim_i2c_get_state(void);

/* Called with every programming of a chunk (NULL: none). */
typedef void (*SimI2cProgramHook
)(void* context, uint16_t address, bool ten_bit, uint8_t count, VornHalI2cEnd end, VornHalI2cStart start);
void sim_i2c_set_program_hook(SimI2cProgramHook hook, void* context);

/* Power-on: the peripheral at reset, nothing in flight. Devices stay. */
void sim_i2c_power_on(void);

#ifdef __cplusplus
}
#endif
