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

/* The peripheral registers of SPI1, supplied by each back-end. */
extern SPI_TypeDef vorn_hal_spi1;

/* ---- Supplied by each back-end ---- */

void vorn_hal_spi_port_enable(SPI_TypeDef* spi);
void vorn_hal_spi_port_disable(SPI_TypeDef* spi);
/* Starts a master's transfers. */
void vorn_hal_spi_port_start(SPI_TypeDef* spi);
/* The transmit FIFO has room / everything sent has left. */
bool vorn_hal_spi_port_tx_has_room(SPI_TypeDef* spi);
bool vorn_hal_spi_port_tx_complete(SPI_TypeDef* spi);
void vorn_hal_spi_port_write_byte(SPI_TypeDef* spi, uint8_t byte);
void vorn_hal_spi_port_clear_overrun(SPI_TypeDef* spi);

#ifdef __cplusplus
}
#endif
