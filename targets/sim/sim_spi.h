/* The simulated SPI1 peripheral (vorn_hal_spi.cpp) on its bus model
 * (sim/spi_bus.h), where device models attach by chip-select pin. Bytes go
 * out while the peripheral is enabled and started, in the frame format of
 * its configuration, each taking its bit times at the kernel clock
 * (160 MHz) divided by the prescaler. Transmitted bytes are handed to the
 * bus in runs of up to SIM_SPI_RUN_BYTES: a run's time passes at once, and
 * its bytes reach the devices at its end (at the latest when the transfer
 * completes), so a frame costs a few events rather than one a byte. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <sim/spi_bus.h>

#define SIM_SPI_RUN_BYTES 256u

#ifdef __cplusplus
extern "C" {
#endif

/* The bus of SPI1, for device models and tests. */
SpiBus* sim_spi_get_bus(void);

typedef struct {
    uint32_t cfg1;
    uint32_t cfg2;
    uint32_t cr1; /* the half-duplex direction and internal slave-select bits */
    uint32_t crc_poly;
    bool enabled;
    bool started;
} SimSpiState;
SimSpiState sim_spi_get_state(void);

/* Power-on: the peripheral at reset. Devices stay. */
void sim_spi_power_on(void);

#ifdef __cplusplus
}
#endif
