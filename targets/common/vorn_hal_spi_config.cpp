#include <vorn_hal_bus.h>
#include <vorn_hal_resources.h>
#include <vorn_hal_spi_config.h>

#include <stddef.h>

#include "vorn_hal_spi_i.h"
#include <vorn/core/check.h>
#include <vorn/core/log.h>
#include <vorn/core/mutex.h>

#define TAG "VornHalSpiConfig"

// The clock idles high and data is sampled on its second edge. Transfers only go out, which is why
// the display's handle has no miso pin.
const VornHalSpiBusCfg vorn_hal_spi_preset_back_display = {
    .mode = VORN_HAL_SPI_MODE_MASTER,
    .transfer_dir = VORN_HAL_SPI_DIR_SIMPLEX_TX,
    .data_width = VORN_HAL_SPI_DATA_WIDTH_8BIT,
    .clk_polarity = VORN_HAL_SPI_POLARITY_HIGH,
    .clk_phase = VORN_HAL_SPI_PHASE_2EDGE,
    .nss_mode = VORN_HAL_SPI_NSS_SOFT,
    .baud_prescaller = VORN_HAL_SPI_BAUD_DIV(1),
    .bit_order = VORN_HAL_SPI_MSB_FIRST,
    .crc_mode = VORN_HAL_SPI_CRC_DISABLE,
    .crc_poly = 7,
};

// Exists from the bus's init event to its deinit event and is held from lock to unlock.
static VornMutex* vorn_hal_spi_bus_1_mutex;

static void vorn_hal_spi_bus_1_event(VornHalSpiBus* bus, VornHalSpiBusEvent event) {
    switch(event) {
    case VornHalSpiBusEventInit:
        vorn_hal_spi_bus_1_mutex = vorn_mutex_alloc(VornMutexTypeNormal);
        bus->current_handle = NULL;
        break;
    case VornHalSpiBusEventDeinit:
        vorn_mutex_free(vorn_hal_spi_bus_1_mutex);
        vorn_hal_spi_bus_1_mutex = NULL;
        break;
    case VornHalSpiBusEventLock:
        vorn_check(vorn_mutex_acquire(vorn_hal_spi_bus_1_mutex, VornWaitForever) == VornStatusOk);
        break;
    case VornHalSpiBusEventUnlock:
        vorn_check(vorn_mutex_release(vorn_hal_spi_bus_1_mutex) == VornStatusOk);
        break;
    case VornHalSpiBusEventActivate:
        vorn_hal_bus_enable(VornHalBusSPI1);
        break;
    case VornHalSpiBusEventDeactivate:
        vorn_hal_bus_disable(VornHalBusSPI1);
        break;
    }
}

/* A handle's pins and, while it holds the bus, its preset. */
static void
vorn_hal_spi_handle_event(VornHalSpiBusHandle* handle, VornHalSpiBusHandleEvent event, const VornHalSpiBusCfg* preset) {
    switch(event) {
    case VornHalSpiBusHandleEventInit:
        // The level is set before the pin becomes an output, so that chip select does not dip low
        // and select the device for a moment.
        vorn_hal_gpio_write(handle->cs, true);
        vorn_hal_gpio_init(handle->cs, GpioModeOutputPushPull, GpioPullUp, GpioSpeedMedium);
        // Transmit-only devices leave this pin NULL.
        if(handle->miso) {
            vorn_hal_gpio_init_ex(
                handle->miso, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, GpioAltFn5SPI1
            );
        }
        vorn_hal_gpio_init_ex(handle->mosi, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, GpioAltFn5SPI1);
        vorn_hal_gpio_init_ex(handle->sck, GpioModeAltFunctionPushPull, GpioPullNo, GpioSpeedMedium, GpioAltFn5SPI1);
        break;
    case VornHalSpiBusHandleEventDeinit:
        vorn_hal_gpio_write(handle->cs, true);
        vorn_hal_gpio_init(handle->cs, GpioModeAnalog, GpioPullUp, GpioSpeedLow);
        break;
    case VornHalSpiBusHandleEventActivate:
        // Chip select falls last, once the peripheral is configured and running, so the device
        // does not take the changes on the lines during setup for data.
        vorn_hal_spi_bus_set_config(handle->bus->spi, preset);
        vorn_hal_spi_port_enable(handle->bus->spi);
        if(preset->mode == VORN_HAL_SPI_MODE_MASTER) {
            vorn_hal_spi_port_start(handle->bus->spi);
        }
        vorn_hal_gpio_write(handle->cs, false);
        break;
    case VornHalSpiBusHandleEventDeactivate:
        // The reverse of activation: the device is deselected before the peripheral lets go of the
        // lines.
        vorn_hal_gpio_write(handle->cs, true);
        vorn_hal_spi_port_disable(handle->bus->spi);
        break;
    }
}

// Adds the display's preset, which the callback's two parameters do not carry. Another device on
// the bus would need a function like this with its own preset.
static void vorn_hal_spi_bus_handle_back_display_event(VornHalSpiBusHandle* handle, VornHalSpiBusHandleEvent event) {
    vorn_hal_spi_handle_event(handle, event, &vorn_hal_spi_preset_back_display);
}

VornHalSpiBus vorn_hal_spi_bus_1 = {&vorn_hal_spi1, vorn_hal_spi_bus_1_event, NULL};

VornHalSpiBusHandle vorn_hal_spi_bus_handle_back_display = {
    &vorn_hal_spi_bus_1,
    vorn_hal_spi_bus_handle_back_display_event,
    NULL,
    &gpio_back_display_spi_sdin,
    &gpio_back_display_spi_sclk,
    &gpio_back_display_cs,
};

// Called once: a second call would allocate a new mutex over the first.
void vorn_hal_spi_config_init_early(void) {
    vorn_hal_spi_bus_init(&vorn_hal_spi_bus_1);
    vorn_hal_spi_bus_handle_init(&vorn_hal_spi_bus_handle_back_display);
}

void vorn_hal_spi_config_init(void) {
    VORN_LOG_I(TAG, "Init OK");
}
