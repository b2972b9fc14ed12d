#include <vorn_hal_gpio.h>
#include <vorn_hal_power.h>
#include <vorn_hal_resources.h>

#include <stdint.h>

#include <vorn/core/kernel.h>

#define VORN_HAL_POWER_917_RESET_MS 20u
/* How long the boot strap stays low after the reset for the bootloader. */
#define VORN_HAL_POWER_917_STRAP_HOLD_MS 150u

typedef struct {
    volatile uint8_t insomnia; /* holders that forbid sleep */
} VornHalPower;

static VornHalPower vorn_hal_power;

void vorn_hal_power_reset_917(bool to_dfu) {
    /* Latches high before the pins become outputs, so neither glitches
     * low. */
    vorn_hal_gpio_write(&gpio_917_swo, true);
    vorn_hal_gpio_write(&gpio_917_rst, true);
    vorn_hal_gpio_init_simple(&gpio_917_swo, GpioModeOutputPushPull);
    vorn_hal_gpio_init_simple(&gpio_917_rst, GpioModeOutputPushPull);

    if(to_dfu) {
        vorn_hal_gpio_write(&gpio_917_swo, false);
    }
    vorn_hal_gpio_write(&gpio_917_rst, false);
    vorn_delay_ms(VORN_HAL_POWER_917_RESET_MS);
    vorn_hal_gpio_write(&gpio_917_rst, true);
    if(to_dfu) {
        vorn_delay_ms(VORN_HAL_POWER_917_STRAP_HOLD_MS);
    }

    vorn_hal_gpio_init_simple(&gpio_917_swo, GpioModeAnalog);
    vorn_hal_gpio_init_simple(&gpio_917_rst, GpioModeAnalog);
}

bool vorn_hal_power_sleep_available(void) {
    return vorn_hal_power.insomnia == 0;
}
