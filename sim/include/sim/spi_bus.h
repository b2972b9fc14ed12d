/* An SPI bus between the simulated processor's SPI peripheral and device
 * models, each selected while its chip-select wire (sim/gpio_wires.h) is
 * low. A byte goes to every selected device; the first one's answer is the
 * byte received. Timing is the peripheral's business.
 *
 * Calls come from the simulated processor, or from any thread while the
 * scheduler is not running. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpiBus SpiBus;

/* The frame format of a transfer, as the peripheral is set up. */
typedef struct {
    bool clock_idle_high;
    bool second_edge;
    bool lsb_first;
    uint8_t bits;
} SpiBusFormat;

typedef struct {
    /* The chip select changed; may be NULL. */
    void (*select)(void* context, bool selected);
    /* A byte from the master; returns the byte sent back. */
    uint8_t (*transfer)(void* context, const SpiBusFormat* format, uint8_t byte);
    /* Bytes from the master whose answers nobody reads, in one call; may be
     * NULL (`transfer` then takes them one by one). */
    void (*transmit)(void* context, const SpiBusFormat* format, const uint8_t* bytes, size_t size);
} SpiDevice;

SpiBus* spi_bus_alloc(void);
/* Detaches every device first. */
void spi_bus_free(SpiBus* bus);

void spi_bus_attach(SpiBus* bus, uint8_t cs_port, uint8_t cs_pin, const SpiDevice* device, void* context);
void spi_bus_detach(SpiBus* bus, const SpiDevice* device, void* context);

/* The master's side; 0xFF when no device is selected. */
uint8_t spi_bus_transfer(SpiBus* bus, const SpiBusFormat* format, uint8_t byte);
/* The master's side of a transmit-only run of bytes. */
void spi_bus_transmit(SpiBus* bus, const SpiBusFormat* format, const uint8_t* bytes, size_t size);

#ifdef __cplusplus
}
#endif
