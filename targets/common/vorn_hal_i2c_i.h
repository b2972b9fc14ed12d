/* Inside the I2C unit: the portable half (vorn_hal_i2c.cpp,
 * vorn_hal_i2c_config.cpp) runs the bus protocol and the transactions; each
 * back-end drives its peripherals through the operations below. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_i2c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes one chunk of a transaction carries at most. */
#define VORN_HAL_I2C_CHUNK_MAX 255u

/* Status flags of a peripheral. */
#define VORN_HAL_I2C_FLAG_TXIS (1u << 1)  /* ready for a byte to send */
#define VORN_HAL_I2C_FLAG_RXNE (1u << 2)  /* a received byte waits */
#define VORN_HAL_I2C_FLAG_NACKF (1u << 4) /* no acknowledge */
#define VORN_HAL_I2C_FLAG_STOPF (1u << 5) /* stop condition seen */
#define VORN_HAL_I2C_FLAG_TC (1u << 6)    /* chunk done, software end */
#define VORN_HAL_I2C_FLAG_TCR (1u << 7)   /* chunk done, reload */
#define VORN_HAL_I2C_FLAG_BUSY (1u << 15) /* the bus is in use */

/* The start signal a chunk carries. */
typedef enum {
    VornHalI2cStartNone = 0,
    VornHalI2cStartWrite = 1,
    VornHalI2cStartRead = 2,
    VornHalI2cStartReadHeader10 = 3, /* a read after a 10-bit write: the header only */
} VornHalI2cStart;

/* I2C1, defined by each back-end. */
extern VornHalI2cPeripheral vorn_hal_i2c1;

/* ---- Supplied by each back-end ---- */

uint32_t vorn_hal_i2c_port_get_flags(VornHalI2cPeripheral* i2c);
/* Clears STOPF and / or NACKF. */
void vorn_hal_i2c_port_clear_flags(VornHalI2cPeripheral* i2c, uint32_t flags);
/* One write of the control register: address, width, byte count, the end
 * (Stop: automatic stop, AwaitRestart: software end, Pause: reload) and the
 * start signal. */
void vorn_hal_i2c_port_program(
    VornHalI2cPeripheral* i2c, uint16_t address, bool ten_bit, uint8_t count, VornHalI2cEnd end, VornHalI2cStart start
);
void vorn_hal_i2c_port_write_byte(VornHalI2cPeripheral* i2c, uint8_t byte);
uint8_t vorn_hal_i2c_port_read_byte(VornHalI2cPeripheral* i2c);

/* The APB1 clock as the peripheral's kernel clock. */
void vorn_hal_i2c_port_select_kernel_clock(VornHalI2cPeripheral* i2c);
/* Master with `timing`, analog filter on, no digital filter, acknowledge
 * on, own addresses off, no general call, clock stretching on, automatic
 * end; the peripheral ends up enabled. */
void vorn_hal_i2c_port_init_master(VornHalI2cPeripheral* i2c, uint32_t timing);
void vorn_hal_i2c_port_disable(VornHalI2cPeripheral* i2c);

#ifdef __cplusplus
}
#endif
