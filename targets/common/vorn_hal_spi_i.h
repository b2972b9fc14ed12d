/* Inside the SPI unit: the portable half (vorn_hal_spi.cpp,
 * vorn_hal_spi_config.cpp) runs the bus protocol; each back-end drives its
 * peripherals through the operations below (and implements
 * vorn_hal_spi_bus_set_config). */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vorn_hal_spi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPI1, defined by each back-end. */
extern VornHalSpiPeripheral vorn_hal_spi1;

/* ---- Supplied by each back-end ---- */

void vorn_hal_spi_port_enable(VornHalSpiPeripheral* spi);
void vorn_hal_spi_port_disable(VornHalSpiPeripheral* spi);
/* Starts a master's transfers. */
void vorn_hal_spi_port_start(VornHalSpiPeripheral* spi);
/* The transmit FIFO has room / everything sent has left. */
bool vorn_hal_spi_port_tx_has_room(VornHalSpiPeripheral* spi);
bool vorn_hal_spi_port_tx_complete(VornHalSpiPeripheral* spi);
void vorn_hal_spi_port_write_byte(VornHalSpiPeripheral* spi, uint8_t byte);
void vorn_hal_spi_port_clear_overrun(VornHalSpiPeripheral* spi);

#ifdef __cplusplus
}
#endif
