/* Shared SPI buses: a bus with a lock, and device handles (with their pins
 * and settings) that power and configure the bus around each use. Transmits
 * are polled and always run to completion. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vorn_hal_gpio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An SPI peripheral, opaque: each back-end defines it over its own register
 * block. */
typedef struct VornHalSpiPeripheral VornHalSpiPeripheral;

typedef enum {
    VornHalSpiBusEventInit = 0,
    VornHalSpiBusEventDeinit = 1,
    VornHalSpiBusEventLock = 2,
    VornHalSpiBusEventUnlock = 3,
    VornHalSpiBusEventActivate = 4,
    VornHalSpiBusEventDeactivate = 5,
} VornHalSpiBusEvent;

typedef enum {
    VornHalSpiBusHandleEventInit = 0,
    VornHalSpiBusHandleEventDeinit = 1,
    VornHalSpiBusHandleEventActivate = 2,
    VornHalSpiBusHandleEventDeactivate = 3,
} VornHalSpiBusHandleEvent;

/* Peripheral settings as ready register values (VORN_HAL_SPI_* below). */
typedef struct {
    uint32_t mode;
    uint32_t transfer_dir;
    uint32_t data_width;
    uint32_t clk_polarity;
    uint32_t clk_phase;
    uint32_t nss_mode;
    uint32_t baud_prescaller;
    uint32_t bit_order;
    uint32_t crc_mode;
    uint32_t crc_poly;
} VornHalSpiBusCfg;

/* Register values for VornHalSpiBusCfg (configuration registers 1 and 2,
 * control register 1). */
#define VORN_HAL_SPI_MODE_SLAVE 0u
#define VORN_HAL_SPI_MODE_MASTER (1u << 22)
#define VORN_HAL_SPI_DIR_FULL_DUPLEX 0u
#define VORN_HAL_SPI_DIR_SIMPLEX_TX (1u << 17)
#define VORN_HAL_SPI_DIR_SIMPLEX_RX (2u << 17)
#define VORN_HAL_SPI_DIR_HALF_DUPLEX_RX (3u << 17)
#define VORN_HAL_SPI_DIR_HALF_DUPLEX_TX ((3u << 17) | (1u << 11))
#define VORN_HAL_SPI_DATA_WIDTH_8BIT 7u
#define VORN_HAL_SPI_DATA_WIDTH_16BIT 15u
#define VORN_HAL_SPI_POLARITY_LOW 0u
#define VORN_HAL_SPI_POLARITY_HIGH (1u << 25)
#define VORN_HAL_SPI_PHASE_1EDGE 0u
#define VORN_HAL_SPI_PHASE_2EDGE (1u << 24)
#define VORN_HAL_SPI_NSS_SOFT (1u << 26)
#define VORN_HAL_SPI_NSS_HARD_INPUT 0u
#define VORN_HAL_SPI_NSS_HARD_OUTPUT (1u << 29)
#define VORN_HAL_SPI_NSS_POLARITY_HIGH (1u << 28)
#define VORN_HAL_SPI_BAUD_DIV(n_log2) ((uint32_t)((n_log2)-1u) << 28) /* kernel clock / 2^n_log2, 1 to 8 */
#define VORN_HAL_SPI_MSB_FIRST 0u
#define VORN_HAL_SPI_LSB_FIRST (1u << 23)
#define VORN_HAL_SPI_CRC_DISABLE 0u
#define VORN_HAL_SPI_CRC_ENABLE (1u << 22)

typedef struct VornHalSpiBus VornHalSpiBus;
typedef struct VornHalSpiBusHandle VornHalSpiBusHandle;

typedef void (*VornHalSpiBusEventCallback)(VornHalSpiBus* bus, VornHalSpiBusEvent event);
typedef void (*VornHalSpiBusHandleEventCallback)(VornHalSpiBusHandle* handle, VornHalSpiBusHandleEvent event);

struct VornHalSpiBus {
    VornHalSpiPeripheral* spi;
    VornHalSpiBusEventCallback callback;
    VornHalSpiBusHandle* current_handle; /* the holder, or NULL */
};

struct VornHalSpiBusHandle {
    VornHalSpiBus* bus;
    VornHalSpiBusHandleEventCallback callback;
    const GpioPin* miso; /* may be NULL */
    const GpioPin* mosi;
    const GpioPin* sck;
    const GpioPin* cs;
};

/* Argument given (checked): sends Init to the bus / the handle. */
void vorn_hal_spi_bus_init(VornHalSpiBus* bus);
void vorn_hal_spi_bus_handle_init(VornHalSpiBusHandle* handle);

/* Handle given (checked). Takes the bus (waiting for ever); the bus must
 * have no holder (checked); the bus is powered, set up for the handle's
 * device and its chip select goes low. */
void vorn_hal_spi_acquire(VornHalSpiBusHandle* handle);
/* Handle given and the holder (checked): chip select high, bus unpowered
 * and freed. */
void vorn_hal_spi_release(VornHalSpiBusHandle* handle);

/* The holder (checked) sends `size` bytes (`buffer` given, `size` above 0,
 * checked) and waits until the last has left. `timeout` is not used: the
 * call always completes, and returns true. */
bool vorn_hal_spi_bus_tx(VornHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout);

/* Writes a preset into a disabled peripheral; nothing while it is
 * enabled. */
void vorn_hal_spi_bus_set_config(VornHalSpiPeripheral* spi, const VornHalSpiBusCfg* cfg);

#ifdef __cplusplus
}
#endif
