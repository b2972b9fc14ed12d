#include <vorn_hal_i2c.h>

#include <stddef.h>

#include <vorn_hal_cpu.h>

#include "vorn_hal_i2c_i.h"
#include <vorn/core/check.h>

void vorn_hal_i2c_acquire(VornHalI2cBusHandle* handle) {
    vorn_check(handle != NULL);
    VornHalI2cBus* bus = handle->bus;
    bus->callback(bus, VornHalI2cBusEventLock);
    vorn_check(bus->current_handle == NULL);
    bus->current_handle = handle;
    bus->callback(bus, VornHalI2cBusEventActivate);
    handle->callback(handle, VornHalI2cBusHandleEventActivate);
}

void vorn_hal_i2c_release(VornHalI2cBusHandle* handle) {
    vorn_check(handle != NULL);
    VornHalI2cBus* bus = handle->bus;
    vorn_check(bus->current_handle == handle);
    handle->callback(handle, VornHalI2cBusHandleEventDeactivate);
    bus->callback(bus, VornHalI2cBusEventDeactivate);
    // Cleared before the unlock event, since the next holder checks for NULL right after its lock
    // event.
    bus->current_handle = NULL;
    bus->callback(bus, VornHalI2cBusEventUnlock);
}

static VornHalI2cStart vorn_hal_i2c_start_signal(VornHalI2cBegin begin, bool read, bool ten_bit) {
    if(begin == VornHalI2cBeginResume) {
        return VornHalI2cStartNone;
    }
    if(!read) {
        return VornHalI2cStartWrite;
    }
    // After a restart, a 10-bit read repeats only the address header; on a fresh start the full
    // address goes out first.
    return begin == VornHalI2cBeginRestart && ten_bit ? VornHalI2cStartReadHeader10 : VornHalI2cStartRead;
}

/* Moves one chunk's bytes. Before each byte it notes whether the time is up
 * or the transfer was cut short (a stop with neither chunk-end flag, as
 * after a missing acknowledge); it then moves the byte if the peripheral is
 * ready, and leaves on a note. True when no byte was left. */
static bool
vorn_hal_i2c_move_chunk(VornHalI2cPeripheral* i2c, uint8_t* data, size_t count, bool read, VornHalCycleTimer* timer) {
    size_t left = count;
    while(left > 0) {
        bool expired = vorn_hal_cycle_timer_is_expired(timer);
        uint32_t flags = vorn_hal_i2c_port_get_flags(i2c);
        bool aborted = (flags & VORN_HAL_I2C_FLAG_STOPF) && !(flags & (VORN_HAL_I2C_FLAG_TC | VORN_HAL_I2C_FLAG_TCR));
        if(read && (flags & VORN_HAL_I2C_FLAG_RXNE)) {
            *data++ = vorn_hal_i2c_port_read_byte(i2c);
            left--;
        } else if(!read && (flags & VORN_HAL_I2C_FLAG_TXIS)) {
            vorn_hal_i2c_port_write_byte(i2c, *data++);
            left--;
        }
        if(expired || aborted) {
            break;
        }
    }
    return left == 0;
}

/* Waits, bounded by the timer, until any of `flags` is set. */
static bool vorn_hal_i2c_wait_flags(VornHalI2cPeripheral* i2c, uint32_t flags, VornHalCycleTimer* timer) {
    while(true) {
        if(vorn_hal_cycle_timer_is_expired(timer)) {
            return false;
        }
        if(vorn_hal_i2c_port_get_flags(i2c) & flags) {
            return true;
        }
    }
}

static bool vorn_hal_i2c_transaction(
    VornHalI2cBusHandle* handle,
    uint16_t address,
    bool ten_bit,
    uint8_t* data,
    size_t size,
    VornHalI2cBegin begin,
    VornHalI2cEnd end,
    uint32_t timeout,
    bool read
) {
    vorn_check(handle != NULL);
    vorn_check(handle->bus->current_handle == handle);
    vorn_check(size == 0 || data != NULL);
    VornHalI2cPeripheral* i2c = handle->bus->i2c;
    VornHalCycleTimer timer = vorn_hal_cycle_timer_start(static_cast<uint64_t>(timeout) * 1000u);

    if(begin == VornHalI2cBeginStart) {
        while(true) {
            if(vorn_hal_cycle_timer_is_expired(&timer)) {
                return false;
            }
            if(!(vorn_hal_i2c_port_get_flags(i2c) & VORN_HAL_I2C_FLAG_BUSY)) {
                break;
            }
        }
    }

    VornHalI2cStart start = vorn_hal_i2c_start_signal(begin, read, ten_bit);
    size_t left = size;
    do {
        size_t count = left > VORN_HAL_I2C_CHUNK_MAX ? VORN_HAL_I2C_CHUNK_MAX : left;
        VornHalI2cEnd chunk_end = left > VORN_HAL_I2C_CHUNK_MAX ? VornHalI2cEndPause : end;
        vorn_hal_i2c_port_program(i2c, address, ten_bit, static_cast<uint8_t>(count), chunk_end, start);
        start = VornHalI2cStartNone;

        bool ok = vorn_hal_i2c_move_chunk(i2c, data, count, read, &timer);
        if(ok) {
            uint32_t done = chunk_end == VornHalI2cEndStop ? VORN_HAL_I2C_FLAG_STOPF
                                                           : (VORN_HAL_I2C_FLAG_TC | VORN_HAL_I2C_FLAG_TCR);
            ok = vorn_hal_i2c_wait_flags(i2c, done, &timer);
        }
        /* A device that refused a byte (or its address, with nothing to
         * move) ended the transfer even if the end came. */
        if(vorn_hal_i2c_port_get_flags(i2c) & VORN_HAL_I2C_FLAG_NACKF) {
            ok = false;
        }
        vorn_hal_i2c_port_clear_flags(i2c, VORN_HAL_I2C_FLAG_STOPF | VORN_HAL_I2C_FLAG_NACKF);
        if(!ok) {
            return false;
        }
        data += count;
        left -= count;
    } while(left > 0);
    return true;
}

bool vorn_hal_i2c_tx_ext(
    VornHalI2cBusHandle* handle,
    uint16_t address,
    bool ten_bit,
    const uint8_t* data,
    size_t size,
    VornHalI2cBegin begin,
    VornHalI2cEnd end,
    uint32_t timeout
) {
    /* The transaction only reads from a buffer it sends. */
    return vorn_hal_i2c_transaction(
        handle, address, ten_bit, const_cast<uint8_t*>(data), size, begin, end, timeout, false
    );
}

bool vorn_hal_i2c_rx_ext(
    VornHalI2cBusHandle* handle,
    uint16_t address,
    bool ten_bit,
    uint8_t* data,
    size_t size,
    VornHalI2cBegin begin,
    VornHalI2cEnd end,
    uint32_t timeout
) {
    return vorn_hal_i2c_transaction(handle, address, ten_bit, data, size, begin, end, timeout, true);
}

bool vorn_hal_i2c_tx(VornHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size, uint32_t timeout) {
    // A timer of 0 has expired at its first check, so the transfer could only fail.
    vorn_check(timeout != 0);
    return vorn_hal_i2c_tx_ext(handle, address, false, data, size, VornHalI2cBeginStart, VornHalI2cEndStop, timeout);
}

bool vorn_hal_i2c_trx(
    VornHalI2cBusHandle* handle,
    uint8_t address,
    const uint8_t* tx_data,
    size_t tx_size,
    uint8_t* rx_data,
    size_t rx_size,
    uint32_t timeout
) {
    // Two complete transfers with a stop between them. The read is skipped if the write fails, and
    // each has the full timeout, so the call may take twice as long.
    return vorn_hal_i2c_tx_ext(
               handle, address, false, tx_data, tx_size, VornHalI2cBeginStart, VornHalI2cEndStop, timeout
           ) &&
           vorn_hal_i2c_rx_ext(
               handle, address, false, rx_data, rx_size, VornHalI2cBeginStart, VornHalI2cEndStop, timeout
           );
}

bool vorn_hal_i2c_read_reg_8(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint8_t* data, uint32_t timeout
) {
    vorn_check(handle != NULL);
    return vorn_hal_i2c_trx(handle, address, &reg_addr, 1, data, 1, timeout);
}

bool vorn_hal_i2c_read_mem(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t mem_addr, uint8_t* data, size_t len, uint32_t timeout
) {
    vorn_check(handle != NULL);
    return vorn_hal_i2c_trx(handle, address, &mem_addr, 1, data, len, timeout);
}

bool vorn_hal_i2c_write_reg_8(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint8_t data, uint32_t timeout
) {
    vorn_check(handle != NULL);
    const uint8_t tx[2] = {reg_addr, data};
    return vorn_hal_i2c_tx(handle, address, tx, sizeof(tx), timeout);
}

bool vorn_hal_i2c_write_reg_16(
    VornHalI2cBusHandle* handle, uint8_t address, uint8_t reg_addr, uint16_t data, uint32_t timeout
) {
    vorn_check(handle != NULL);
    // High byte first: 0x1234 goes out as 0x12, 0x34 after the register number.
    const uint8_t tx[3] = {reg_addr, static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data & 0xFFu)};
    return vorn_hal_i2c_tx(handle, address, tx, sizeof(tx), timeout);
}
