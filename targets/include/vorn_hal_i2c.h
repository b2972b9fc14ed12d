/* Shared I2C buses: a bus with a lock, and device handles that power and
 * configure the bus around each use. A client acquires its handle, runs its
 * transactions and releases it; one holder at a time, and a thread must not
 * acquire a bus it holds. Transfers are polled and bounded in time; device
 * errors (no acknowledge, a bus kept busy by another master, a time-out) are
 * false results that leave the bus held and usable.
 *
 * Addresses go into the peripheral's address field as given: a 7-bit device
 * is addressed by its address shifted left by one (0xD6 for the charger).
 * Time-outs are milliseconds for the whole call. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An I2C peripheral, opaque: each back-end defines it over its own register
 * block. */
typedef struct VornHalI2cPeripheral VornHalI2cPeripheral;

typedef enum {
    VornHalI2cBusEventInit = 0,
    VornHalI2cBusEventDeinit = 1,
    VornHalI2cBusEventLock = 2,
    VornHalI2cBusEventUnlock = 3,
    VornHalI2cBusEventActivate = 4,
    VornHalI2cBusEventDeactivate = 5,
} VornHalI2cBusEvent;

typedef enum {
    VornHalI2cBusHandleEventActivate = 0,
    VornHalI2cBusHandleEventDeactivate = 1,
} VornHalI2cBusHandleEvent;

/* How a transaction begins. */
typedef enum {
    VornHalI2cBeginStart = 0,   /* a start condition on a free bus */
    VornHalI2cBeginRestart = 1, /* a repeated start after an AwaitRestart end */
    VornHalI2cBeginResume = 2,  /* continue a paused transfer, no start condition */
} VornHalI2cBegin;

/* How a transaction ends. */
typedef enum {
    VornHalI2cEndStop = 0,         /* a stop condition */
    VornHalI2cEndAwaitRestart = 1, /* bus held; the next call restarts */
    VornHalI2cEndPause = 2,        /* bus held; the next call resumes */
} VornHalI2cEnd;

typedef struct VornHalI2cBus VornHalI2cBus;
typedef struct VornHalI2cBusHandle VornHalI2cBusHandle;

typedef void (*VornHalI2cBusEventCallback)(VornHalI2cBus* bus, VornHalI2cBusEvent event);
typedef void (*VornHalI2cBusHandleEventCallback)(VornHalI2cBusHandle* handle, VornHalI2cBusHandleEvent event);

struct VornHalI2cBus {
    VornHalI2cPeripheral* i2c;
    VornHalI2cBusHandle* current_handle; /* the holder, or NULL */
    VornHalI2cBusEventCallback callback;
};

struct VornHalI2cBusHandle {
    VornHalI2cBus* bus;
    VornHalI2cBusHandleEventCallback callback;
};

/* Takes the bus (waiting for ever) and makes `handle` the holder; the bus
 * must have none (checked). The bus is powered and configured for the
 * handle's device. */
void vorn_hal_i2c_acquire(VornHalI2cBusHandle* handle);
/* `handle` must be the holder (checked); unpowers and frees the bus. */
void vorn_hal_i2c_release(VornHalI2cBusHandle* handle);

/* One transaction of `size` bytes (0 allowed) by the holder (checked), in
 * chunks of at most 255 bytes. True when every byte moved, the device
 * acknowledged throughout and the end was reached within `timeout`; a
 * timeout of 0 always fails. */
bool vorn_hal_i2c_tx_ext(
    VornHalI2cBusHandle* handle,
    uint16_t address,
    bool ten_bit,
    const uint8_t* data,
    size_t size,
    VornHalI2cBegin begin,
    VornHalI2cEnd end,
    uint32_t timeout
);
bool vorn_hal_i2c_rx_ext(
    VornHalI2cBusHandle* handle,
    uint16_t address,
    bool ten_bit,
    uint8_t* data,
    size_t size,
    VornHalI2cBegin begin,
    VornHalI2cEnd end,
    uint32_t timeout
);

/* A 7-bit write from start to stop; `timeout` must not be 0 (checked). */
bool vorn_hal_i2c_tx(VornHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size, uint32_t timeout);

/* A complete write, then, only if it succeeded, a complete read: two
 * transactions, each with its own `timeout`. */
bool vorn_hal_i2c_trx(
    VornHalI2cBusHandle* handle,
    uint8_t address,
    const uint8_t* tx_data,
    size_t tx_size,
    uint8_t* rx_data,
    size_t rx_size,
    uint32_t timeout
);

/* Register helpers (handle given, checked): reads write the register byte
 * and read the data (trx); writes send register, then data, high byte first
 * (tx). */
bool vorn_hal_i2c_read_reg_8(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint8_t* data, uint32_t timeout
);
bool vorn_hal_i2c_read_mem(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t mem_addr, uint8_t* data, size_t len, uint32_t timeout
);
bool vorn_hal_i2c_write_reg_8(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint8_t data, uint32_t timeout
);
bool vorn_hal_i2c_write_reg_16(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint16_t data, uint32_t timeout
);

#ifdef __cplusplus
}
#endif
