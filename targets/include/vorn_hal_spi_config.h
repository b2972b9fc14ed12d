/* The board's SPI bus and its device handle. */
#pragma once

#include <vorn_hal_spi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SPI1. */
extern VornHalSpiBus vorn_hal_spi_bus_1;
/* The back display on bus 1: no MISO, MOSI PA7, SCK PA5, chip select PA6. */
extern VornHalSpiBusHandle vorn_hal_spi_bus_handle_back_display;
/* Master, transmit only, 8-bit, clock idle high, sampling on the second
 * edge, software chip select, kernel clock / 2, MSB first, no CRC. */
extern const VornHalSpiBusCfg vorn_hal_spi_preset_back_display;

/* First phase: Init of bus 1, then of the back-display handle. */
void vorn_hal_spi_config_init_early(void);
/* Second phase: logs "Init OK". */
void vorn_hal_spi_config_init(void);

#ifdef __cplusplus
}
#endif
