#include <vorn_hal_spi.h>

#include <stddef.h>

#include "vorn_hal_spi_i.h"
#include <vorn/core/check.h>

void vorn_hal_spi_bus_init(VornHalSpiBus* bus) {
    vorn_check(bus != NULL);
    bus->callback(bus, VornHalSpiBusEventInit);
}

void vorn_hal_spi_bus_handle_init(VornHalSpiBusHandle* handle) {
    vorn_check(handle != NULL);
    handle->callback(handle, VornHalSpiBusHandleEventInit);
}

void vorn_hal_spi_acquire(VornHalSpiBusHandle* handle) {
    vorn_check(handle != NULL);
    VornHalSpiBus* bus = handle->bus;
    // The lock comes first, so current_handle is only touched by its owner, and the bus is active
    // before the handle sets it up.
    bus->callback(bus, VornHalSpiBusEventLock);
    bus->callback(bus, VornHalSpiBusEventActivate);
    vorn_check(bus->current_handle == NULL);
    bus->current_handle = handle;
    handle->callback(handle, VornHalSpiBusHandleEventActivate);
}

void vorn_hal_spi_release(VornHalSpiBusHandle* handle) {
    vorn_check(handle != NULL);
    VornHalSpiBus* bus = handle->bus;
    vorn_check(bus->current_handle == handle);
    handle->callback(handle, VornHalSpiBusHandleEventDeactivate);
    // Cleared before the unlock, since the next owner checks for NULL.
    bus->current_handle = NULL;
    bus->callback(bus, VornHalSpiBusEventDeactivate);
    bus->callback(bus, VornHalSpiBusEventUnlock);
}

bool vorn_hal_spi_bus_tx(VornHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout) {
    (void)timeout;
    vorn_check(handle != NULL);
    vorn_check(handle->bus->current_handle == handle);
    vorn_check(buffer != NULL);
    vorn_check(size > 0);
    VornHalSpiPeripheral* spi = handle->bus->spi;
    for(size_t i = 0; i < size; i++) {
        while(!vorn_hal_spi_port_tx_has_room(spi)) {
        }
        vorn_hal_spi_port_write_byte(spi, buffer[i]);
    }
    while(!vorn_hal_spi_port_tx_complete(spi)) {
    }
    vorn_hal_spi_port_clear_overrun(spi);
    return true;
}
