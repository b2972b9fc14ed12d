/* An I2C bus between the simulated processor's I2C peripheral and device
 * models, which answer by address (7-bit, or 10-bit). The bus moves whole
 * bytes at the moment the peripheral asks; timing is the peripheral's
 * business. Another master can be made to hold the bus.
 *
 * Calls come from the simulated processor, or from any thread while the
 * scheduler is not running. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct I2cBus I2cBus;

/* A device model; every callback is required. */
typedef struct {
    /* Addressed after a start or repeated start, for reading or writing;
     * returns whether it acknowledges. */
    bool (*start)(void* context, bool read);
    /* A byte written to it; returns whether it acknowledges. */
    bool (*write)(void* context, uint8_t byte);
    /* The next byte it sends. */
    uint8_t (*read)(void* context);
    /* The stop condition ends its transfer. */
    void (*stop)(void* context);
} I2cDevice;

I2cBus* i2c_bus_alloc(void);
void i2c_bus_free(I2cBus* bus);

/* One device per address; a second one at the same address replaces the
 * first. */
void i2c_bus_attach(I2cBus* bus, uint16_t address, bool ten_bit, const I2cDevice* device, void* context);
void i2c_bus_detach(I2cBus* bus, uint16_t address, bool ten_bit);

/* The master's side. A start (or repeated start) addresses a device: false
 * when none acknowledges, and the transfer has then no device. Writes to
 * and reads from no device are not acknowledged / read 0xFF. */
bool i2c_bus_start(I2cBus* bus, uint16_t address, bool ten_bit, bool read);
bool i2c_bus_write(I2cBus* bus, uint8_t byte);
uint8_t i2c_bus_read(I2cBus* bus);
void i2c_bus_stop(I2cBus* bus);

/* Another master holds the bus (busy for everyone else) until released. */
void i2c_bus_set_held(I2cBus* bus, bool held);
bool i2c_bus_is_held(I2cBus* bus);

#ifdef __cplusplus
}
#endif
